#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"

#include <QList>
#include <QObject>
#include <QPointer>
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
    // Whether a list has been set (the agent list's or another).
    bool filled() const { return m_filled; }
    // Takes every value of the container's agent list from the next turn of
    // the event loop on, and again after the list is rebuilt.
    void follow(Container &container);

Q_SIGNALS:
    void changed();

private:
    void attachToList();

    QList<Agent> m_agents;
    bool m_filled = false;
    QPointer<Container> m_container;
    QMetaObject::Connection m_listConnection;
};

// Follows `agentListProvider` (empty while it loads).
extern const Provider<AgentLookup> agentLookupProvider;

} // namespace corvanell
