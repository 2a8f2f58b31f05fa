#pragma once

#include "core/storage/stored_keys.h"
#include "core/storage/json_store.h"
#include "features/agents/models/agent.h"

#include <QJsonObject>
#include <QList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Where the roster's agents are kept. There is no delete.
class AgentRepository {
public:
    virtual ~AgentRepository() = default;
    // A copy of the agents in stored order.
    virtual QCoro::Task<QList<Agent>> getAgents() = 0;
    // The first agent with that id.
    virtual QCoro::Task<std::optional<Agent>> getAgent(QString id) = 0;
    // Appends the agent (no check for an existing id) and returns it.
    virtual QCoro::Task<Agent> createAgent(Agent agent) = 0;
    // Replaces the first agent with the same id; throws "Agent not found".
    virtual QCoro::Task<Agent> updateAgent(Agent agent) = 0;
};

// The agents kept on the device as one list under "repo.agents.v1". The
// list is read synchronously from the preferences store at the first call,
// so no early caller can have its change overwritten by a later load; each
// change then rewrites the whole list.
class MockAgentRepository final : public AgentRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.agents.v1"));

    explicit MockAgentRepository(JsonStore &store) : m_store(store) {}

    QCoro::Task<QList<Agent>> getAgents() override;
    QCoro::Task<std::optional<Agent>> getAgent(QString id) override;
    QCoro::Task<Agent> createAgent(Agent agent) override;
    QCoro::Task<Agent> updateAgent(Agent agent) override;
    // Replaces each agent held under the same id, appends the others, and
    // saves once (the merge from the cloud); nothing to merge writes nothing.
    QCoro::Task<> mergeAll(QList<Agent> incoming);

private:
    QList<Agent> &agents();
    std::optional<Agent> find(const QString &id);
    QCoro::Task<> save();

    JsonStore &m_store;
    std::optional<QList<Agent>> m_agents;
};

} // namespace corvanell
