#include "features/agents/repositories/agent_repository.h"

#include <stdexcept>

namespace corvanell {

QList<Agent> &MockAgentRepository::agents() {
    if (!m_agents) m_agents = m_store.loadList(kStorageKey, &Agent::fromJson);
    return *m_agents;
}

QCoro::Task<> MockAgentRepository::save() {
    co_await m_store.saveList(kStorageKey, agents(), &Agent::toJson);
}

// QCoro moves from a non-const lvalue given to co_return: hand it a copy.
QCoro::Task<QList<Agent>> MockAgentRepository::getAgents() { co_return QList<Agent>(agents()); }

std::optional<Agent> MockAgentRepository::find(const QString &id) {
    for (const auto &a : std::as_const(agents()))
        if (a.id == id) return a;
    return std::nullopt;
}

// The search runs outside the coroutine: GCC 12 mishandles a range-for over
// a member list that ends in co_return.
QCoro::Task<std::optional<Agent>> MockAgentRepository::getAgent(QString id) { co_return find(id); }

QCoro::Task<Agent> MockAgentRepository::createAgent(Agent agent) {
    agents().append(agent);
    co_await save();
    co_return agent;
}

QCoro::Task<Agent> MockAgentRepository::updateAgent(Agent agent) {
    auto &list = agents();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Agent &a) { return a.id == agent.id; });
    if (it == list.end()) throw std::runtime_error("Agent not found");
    *it = agent;
    co_await save();
    co_return agent;
}

} // namespace corvanell
