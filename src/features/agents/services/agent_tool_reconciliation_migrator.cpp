#include "features/agents/services/agent_tool_reconciliation_migrator.h"

namespace corvanell {

QCoro::Task<int> AgentToolReconciliationMigrator::reconcile() {
    const QList<QJsonObject> agents = co_await m_agents.getAgents();
    // No built-in role templates exist yet, so no agent has tools to gain.
    Q_UNUSED(agents);
    co_return 0;
}

} // namespace corvanell
