#include "features/agent_teams/services/agent_container_id_migrator.h"

namespace corvanell {

QCoro::Task<int> AgentContainerIdMigrator::runIfNeeded() {
    if (m_preferences.getBool(kFlag).value_or(false)) co_return 0;
    const QList<Agent> agents = co_await m_agents.getAgents();
    const bool waiting = std::any_of(agents.cbegin(), agents.cend(), [](const Agent &agent) {
        return !agent.teamId.value_or(QString()).isEmpty() && agent.containerId.value_or(QString()).isEmpty();
    });
    if (waiting) {
        // Agents in a team but in no group: they move once their team's group
        // exists; until then the flag stays unset.
        co_return 0;
    }
    co_await m_preferences.setBool(kFlag, true);
    co_return 0;
}

} // namespace corvanell
