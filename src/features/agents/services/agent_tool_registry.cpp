/*
 * Holds a turn's tools in a list for order and a hash from name to list position for lookup. To
 * offer tools, toolsFor filters by name first, then by permission; a capability resolver, when
 * given, replaces the agent's legacy flags altogether.
 */
#include "features/agents/services/agent_tool_registry.h"

#include "shared/capabilities/capability_resolver.h"

namespace corvanell {

bool passesPermissionTest(const Agent &agent, const ToolDefinition &definition,
                          const CapabilityResolver *resolver) {
    if (resolver)
        return resolver->effectiveMode(agent.id, definition.capability, definition.integrationId()) !=
               CapabilityMode::off;
    switch (definition.permission) {
    case ToolPermission::none:
        return true;
    case ToolPermission::sendMessages:
        return agent.permissions.canSendMessages;
    case ToolPermission::modifyFiles:
        return agent.permissions.canModifyFiles;
    case ToolPermission::spendMoney:
        return agent.permissions.canSpendMoney;
    }
    return false;
}

AgentToolRegistry::AgentToolRegistry(const QList<ToolExecutorPtr> &executors) {
    for (const auto &executor : executors) {
        const QString name = executor->name();
        if (const auto it = m_index.constFind(name); it != m_index.cend()) {
            // Reusing the slot keeps the order and the stored positions valid: executors a, b and
            // a second a give the second a, then b.
            m_executors[*it] = executor;
        } else {
            m_index.insert(name, m_executors.size());
            m_executors.append(executor);
        }
    }
}

ToolExecutorPtr AgentToolRegistry::find(const QString &name) const {
    const auto it = m_index.constFind(name);
    return it == m_index.cend() ? nullptr : m_executors.at(*it);
}

bool AgentToolRegistry::isCandidate(const Agent &agent, const QString &name) {
    if (agent.enabledTools.isEmpty()) return false;
    if (name.startsWith(u"mcp_") || name == u"propose_action" || agent.enabledTools.contains(name)) return true;
    // The text before the first dot acts as a family name: enabling "mail" admits "mail.send",
    // where dot is 4. A name without a dot has no family.
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 && agent.enabledTools.contains(name.left(dot));
}

QList<ToolDefinition> AgentToolRegistry::toolsFor(const Agent &agent, const CapabilityResolver *resolver) const {
    QList<ToolDefinition> offered;
    for (const auto &executor : m_executors) {
        if (!isCandidate(agent, executor->name())) continue;
        ToolDefinition definition = executor->definition();
        if (passesPermissionTest(agent, definition, resolver)) offered.append(std::move(definition));
    }
    return offered;
}

AgentToolRegistry AgentToolRegistry::withExtra(const QList<ToolExecutorPtr> &extras) const {
    // The extras come last so that the constructor's replacement rule lets them win over executors
    // of the same name; this registry stays unchanged.
    return AgentToolRegistry(m_executors + extras);
}

} // namespace corvanell
