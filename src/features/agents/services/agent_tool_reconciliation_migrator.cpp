/*
 * Loads the agents once, works out for each which tools of its built-in role it lacks, and saves
 * and logs one changed agent before going on to the next.
 */
#include "features/agents/services/agent_tool_reconciliation_migrator.h"

#include "core/utils/logger.h"
#include "features/agents/agents_log.h"
#include "features/agents/models/agent_role_template.h"

namespace corvanell {

namespace {
const AppLogger agentToolReconciliationMigratorLog(lcAgents, "AgentToolReconciler");
}

QCoro::Task<int> AgentToolReconciliationMigrator::reconcile() {
    // The coroutine's own copy keeps the function objects, and the repository captured in them,
    // alive across suspensions even if the migrator goes away.
    const AgentAccess agents = m_agents;
    const QList<Agent> loaded = co_await agents.getAgents();
    if (loaded.isEmpty()) co_return 0;
    int changed = 0;
    for (const Agent &agent : loaded) {
        const std::optional<AgentRoleTemplate> role = findAgentRoleTemplate(agent.roleTemplateId);
        if (!role) continue;
        // A disabled tool is not brought back, and one listed twice in the role is added once:
        // with role tools a, b, c, enabled a and disabled b, only c is missing.
        QStringList missing;
        for (const QString &tool : role->enabledTools)
            if (!agent.enabledTools.contains(tool) && !agent.disabledTools.contains(tool) && !missing.contains(tool))
                missing << tool;
        if (missing.isEmpty()) continue;
        AgentChanges changes;
        changes.enabledTools = agent.enabledTools + missing;
        Agent updated = agent.copyWith(changes);
        co_await agents.updateAgent(std::move(updated));
        agentToolReconciliationMigratorLog.info(QStringLiteral("agent %1 (role=%2): added %3 %4 (%5)")
                     .arg(agent.id, role->id)
                     .arg(missing.size())
                     .arg(missing.size() == 1 ? QStringLiteral("tool") : QStringLiteral("tools"),
                          missing.join(QStringLiteral(", "))));
        ++changed;
    }
    if (changed > 0) agentToolReconciliationMigratorLog.info(QStringLiteral("reconciled %1 of %2 agents").arg(changed).arg(loaded.size()));
    co_return changed;
}

} // namespace corvanell
