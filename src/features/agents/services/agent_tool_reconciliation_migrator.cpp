#include "features/agents/services/agent_tool_reconciliation_migrator.h"

#include "features/agents/models/agent_role_template.h"

namespace corvanell {

QCoro::Task<int> AgentToolReconciliationMigrator::reconcile() {
    AgentRepository &repository = m_agents;
    const QList<Agent> agents = co_await repository.getAgents();
    int changed = 0;
    for (const auto &agent : agents) {
        const auto role = findAgentRoleTemplate(agent.roleTemplateId);
        if (!role) continue;
        QStringList tools = agent.enabledTools;
        for (const auto &tool : role->enabledTools)
            if (!tools.contains(tool) && !agent.disabledTools.contains(tool)) tools.append(tool);
        if (tools.size() == agent.enabledTools.size()) continue;
        co_await repository.updateAgent(agent.copyWith({.enabledTools = tools}));
        ++changed;
    }
    co_return changed;
}

} // namespace corvanell
