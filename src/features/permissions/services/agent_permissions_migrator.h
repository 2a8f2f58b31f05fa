#pragma once

#include "core/storage/local_storage_service.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/permissions/repositories/capability_grants_repository.h"

#include <QJsonObject>
#include <functional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One-shot: turns agents' legacy permission flags into per-integration
// capability grants, guarded by the flag "path_20_migration_complete.v1".
class AgentPermissionsMigrator {
public:
    static inline const QString kFlag = QStringLiteral("path_20_migration_complete.v1");
    using ListAgents = std::function<QCoro::Task<QList<QJsonObject>>()>;

    AgentPermissionsMigrator(ListAgents listAgents, CapabilityGrantsRepository &grants, AgentToolRegistry &tools,
                             LocalStorageService &preferences);

    // The number of grants written. May throw; the flag is then left unset.
    QCoro::Task<int> runIfNeeded();

private:
    ListAgents m_listAgents;
    CapabilityGrantsRepository &m_grants;
    AgentToolRegistry &m_tools;
    LocalStorageService &m_preferences;
};

} // namespace corvanell
