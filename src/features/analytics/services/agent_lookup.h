#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"

#include <QList>
#include <QObject>
#include <optional>

namespace corvanell {

// The current agent list as usage, spend caps and the analytics screen read
// it: empty while it loads, then the stored agents in order.
class AgentLookup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<Agent> &agents() const { return m_agents; }
    std::optional<Agent> byId(const QString &agentId) const;
    void setAgents(QList<Agent> agents);
    // Whether a list has been set (the stored one or another).
    bool filled() const { return m_filled; }

Q_SIGNALS:
    void changed();

private:
    QList<Agent> m_agents;
    bool m_filled = false;
};

// Filled from the stored agent list ("repo.agents.v1") on the first turn of
// the event loop after creation.
extern const Provider<AgentLookup> agentLookupProvider;

} // namespace corvanell
