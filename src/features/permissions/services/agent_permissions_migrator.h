#pragma once

#include "core/storage/local_storage_service.h"
#include "features/agents/models/agent.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/permissions/repositories/capability_grants_repository.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One-shot: turns every agent's legacy permission flags into app-wide
// capability grants (no per-agent overrides), guarded by the flag
// "path_20_migration_complete.v1". The most permissive flag of any agent
// using an integration wins; any agent's approval list narrows `always` to
// `withApproval` for everyone.
class AgentPermissionsMigrator {
public:
    static inline const QString kFlag = QStringLiteral("path_20_migration_complete.v1");
    using AgentLoader = std::function<QCoro::Task<QList<Agent>>()>;

    AgentPermissionsMigrator(CapabilityGrantsRepository &grants, const AgentToolRegistry &tools,
                             LocalStorageService &preferences, AgentLoader loadAgents);

    bool isComplete() const;
    // The number of grants written (0 when skipped or without agents). A
    // failure ends the run with the flag unset and is passed on.
    QCoro::Task<int> runIfNeeded();

private:
    CapabilityGrantsRepository &m_grants;
    AgentToolRegistry m_tools;
    LocalStorageService &m_preferences;
    AgentLoader m_loadAgents;
};

} // namespace corvanell
