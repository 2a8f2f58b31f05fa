#pragma once

#include "core/storage/local_storage_service.h"
#include "features/agent_teams/repositories/agent_group_repository.h"
#include "features/agent_teams/repositories/organisation_repository.h"
#include "features/agent_teams/repositories/team_repository.h"

#include <qcoro/qcorotask.h>

namespace corvanell {

// One-shot: builds the group hierarchy from older organisations and teams,
// guarded by the flag "path_21_migration_complete.v1".
class AgentGroupMigrator {
public:
    static inline const QString kFlag = QStringLiteral("path_21_migration_complete.v1");

    AgentGroupMigrator(AgentGroupRepository &groups, TeamRepository &teams, OrganisationRepository &organisations,
                       LocalStorageService &preferences)
        : m_groups(groups), m_teams(teams), m_organisations(organisations), m_preferences(preferences) {}

    // The number of groups created (0 when skipped). May throw.
    QCoro::Task<int> runIfNeeded();

private:
    AgentGroupRepository &m_groups;
    TeamRepository &m_teams;
    OrganisationRepository &m_organisations;
    LocalStorageService &m_preferences;
};

} // namespace corvanell
