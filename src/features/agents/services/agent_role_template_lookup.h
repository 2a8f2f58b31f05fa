#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/repositories/custom_agent_role_repository.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Finds a role, built-in or custom, by id. Built-in roles win over a custom
// role with the same id.
class AgentRoleTemplateLookup {
public:
    // `customRoles` gives the custom role store in use at the time of each
    // call (the store is rebuilt when the user changes).
    explicit AgentRoleTemplateLookup(std::function<std::shared_ptr<CustomAgentRoleRepository>()> customRoles)
        : m_customRoles(std::move(customRoles)) {}

    QCoro::Task<std::optional<AgentRoleTemplate>> find(std::optional<QString> id);

private:
    std::function<std::shared_ptr<CustomAgentRoleRepository>()> m_customRoles;
};

extern const Provider<AgentRoleTemplateLookup> agentRoleTemplateLookupProvider;

} // namespace corvanell
