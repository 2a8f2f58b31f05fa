#include "features/analytics/services/agent_lookup.h"

#include "core/storage/json_store.h"

#include <QPointer>
#include <QTimer>

namespace corvanell {

std::optional<Agent> AgentLookup::byId(const QString &agentId) const {
    for (const auto &a : m_agents)
        if (a.id == agentId) return a;
    return std::nullopt;
}

void AgentLookup::setAgents(QList<Agent> agents) {
    m_agents = std::move(agents);
    m_filled = true;
    Q_EMIT changed();
}

const Provider<AgentLookup> agentLookupProvider{"agentLookup", [](Ref &ref) {
    auto lookup = std::make_unique<AgentLookup>();
    JsonStore *store = &ref.read(jsonStoreProvider);
    QPointer<AgentLookup> target = lookup.get();
    QTimer::singleShot(0, lookup.get(), [store, target] {
        if (!target || target->filled()) return;
        try {
            target->setAgents(store->loadList(QStringLiteral("repo.agents.v1"), &Agent::fromJson));
        } catch (...) {
            target->setAgents({});  // a store that cannot be read holds no agents
        }
    });
    return lookup;
}};

} // namespace corvanell
