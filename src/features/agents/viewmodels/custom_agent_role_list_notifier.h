#pragma once

#include "core/di/container.h"
#include "features/agents/repositories/custom_agent_role_repository.h"
#include "shared/models/async_notifier.h"

#include <memory>

namespace corvanell {

// The custom roles as an asynchronous value; screens change custom roles
// only through these three operations, each of which reloads the list.
class CustomAgentRoleListNotifier : public AsyncNotifier<QList<AgentRoleTemplate>> {
    Q_OBJECT
public:
    explicit CustomAgentRoleListNotifier(std::shared_ptr<CustomAgentRoleRepository> repository,
                                         QObject *parent = nullptr);

    // The stored role, with its new id.
    QCoro::Task<AgentRoleTemplate> createRole(AgentRoleTemplate role);
    QCoro::Task<> updateRole(AgentRoleTemplate role);
    QCoro::Task<> deleteRole(QString id);

protected:
    QCoro::Task<QList<AgentRoleTemplate>> build() override;

private:
    std::shared_ptr<CustomAgentRoleRepository> m_repository;
};

extern const Provider<CustomAgentRoleListNotifier> customAgentRoleListProvider;

} // namespace corvanell
