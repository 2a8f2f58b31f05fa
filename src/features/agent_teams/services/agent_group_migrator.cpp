#include "features/agent_teams/services/agent_group_migrator.h"

namespace corvanell {

QCoro::Task<int> AgentGroupMigrator::runIfNeeded() {
    if (m_preferences.getBool(kFlag).value_or(false)) co_return 0;
    const QList<QJsonObject> organisations = co_await m_organisations.getAll();
    const QList<QJsonObject> teams = co_await m_teams.getAll();
    if (organisations.isEmpty() && teams.isEmpty()) {
        co_await m_preferences.setBool(kFlag, true);
        co_return 0;
    }
    // Older organisations or teams exist: they become groups once the group
    // hierarchy can be built; until then the flag stays unset.
    co_return 0;
}

} // namespace corvanell
