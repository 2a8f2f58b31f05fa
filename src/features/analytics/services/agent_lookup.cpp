/*
 * Keeps a copy of the agent list for synchronous reads and emits `changed` whenever it is
 * replaced. `follow` attaches to the container's list notifier and attaches again each time that
 * provider is invalidated.
 */
#include "features/analytics/services/agent_lookup.h"

#include "features/agents/viewmodels/agent_list_notifier.h"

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

void AgentLookup::follow(Container &container) {
    m_container = &container;
    // Deferred so that building the lookup doesn't read the agent list provider at the same time.
    QTimer::singleShot(0, this, [this] { attachToList(); });
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &agentListProvider) QTimer::singleShot(0, this, [this] { attachToList(); });
    });
}

void AgentLookup::attachToList() {
    if (!m_container) return;
    AgentListNotifier *list = nullptr;
    try {
        list = &m_container->read(agentListProvider);
    } catch (...) {
        return;  // the container is going away
    }
    // Drops the link to the previous notifier, so repeated attaching never delivers one change
    // twice.
    disconnect(m_listConnection);
    m_listConnection = connect(list, &AsyncNotifierBase::stateChanged, this, [this, list] {
        if (const auto *agents = list->state().value()) setAgents(*agents);
    });
    // A list that has already loaded may send no further change, so its value is taken now.
    if (const auto *agents = list->state().value()) setAgents(*agents);
}

const Provider<AgentLookup> agentLookupProvider{"agentLookup", perUser, [](Ref &ref) {
    auto lookup = std::make_unique<AgentLookup>();
    lookup->follow(ref.container());
    return lookup;
}};

} // namespace corvanell
