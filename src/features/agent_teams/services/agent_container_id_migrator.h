#pragma once

#include "core/storage/local_storage_service.h"
#include "features/agent_teams/repositories/agent_group_repository.h"
#include "features/agents/repositories/agent_repository.h"

#include <qcoro/qcorotask.h>

namespace corvanell {

// One-shot: fills agents' container ids from their teams, guarded by the flag
// "path_21_d_container_id_migration.v1".
class AgentContainerIdMigrator {
public:
    static inline const QString kFlag = QStringLiteral("path_21_d_container_id_migration.v1");

    AgentContainerIdMigrator(AgentRepository &agents, AgentGroupRepository &groups, LocalStorageService &preferences)
        : m_agents(agents), m_groups(groups), m_preferences(preferences) {}

    // The number of agents migrated. May throw.
    QCoro::Task<int> runIfNeeded();

private:
    AgentRepository &m_agents;
    AgentGroupRepository &m_groups;
    LocalStorageService &m_preferences;
};

} // namespace corvanell
