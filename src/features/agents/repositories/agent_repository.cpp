#include "features/agents/repositories/agent_repository.h"

#include <stdexcept>

namespace corvanell {

QCoro::Task<QList<QJsonObject>> agentsAsJson(std::shared_ptr<AgentRepository> repository) {
    const QList<Agent> agents = co_await repository->getAgents();
    QList<QJsonObject> out;
    out.reserve(agents.size());
    for (const auto &a : agents) out.append(toQJson(a.toJson()).toObject());
    co_return out;
}

QList<Agent> &MockAgentRepository::agents() {
    if (!m_agents) m_agents = m_store.loadList(kStorageKey, &Agent::fromJson);
    return *m_agents;
}

QCoro::Task<> MockAgentRepository::save() {
    co_await m_store.saveList(kStorageKey, agents(), &Agent::toJson);
}

// A copy: co_return of a non-const lvalue would move the cached list out.
QCoro::Task<QList<Agent>> MockAgentRepository::getAgents() { co_return QList<Agent>(agents()); }

QCoro::Task<std::optional<Agent>> MockAgentRepository::getAgent(QString id) {
    for (const auto &a : agents())
        if (a.id == id) co_return a;
    co_return std::nullopt;
}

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

QCoro::Task<> MockAgentRepository::mergeAll(QList<Agent> incoming) {
    if (incoming.isEmpty()) co_return;
    auto &list = agents();
    for (auto &agent : incoming) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const Agent &a) { return a.id == agent.id; });
        if (it == list.end())
            list.append(std::move(agent));
        else
            *it = std::move(agent);
    }
    co_await save();
}

} // namespace corvanell
