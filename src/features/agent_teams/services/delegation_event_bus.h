#pragma once

#include "core/di/container.h"
#include "features/agent_teams/models/delegation_event.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace corvanell {

// The process-wide channel on which work passing between agents is announced.
// Keeps the 50 newest events in memory (nothing is stored) and broadcasts each
// new one to its listeners in a later turn of the event loop, after `fire`
// has returned and the history already holds it.
class DelegationEventBus : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kHistoryLimit = 50;

    explicit DelegationEventBus(QObject *parent = nullptr);

    // Puts the event first in the history, drops the oldest beyond the limit,
    // then schedules its broadcast. After `dispose` the history still grows
    // but nothing is broadcast.
    void fire(DelegationEvent event);

    // A copy of the history, newest first; later fires do not change it.
    const QList<DelegationEvent> recent() const { return m_history; }

    // Calls `onEvent` for every event fired after this call (no replay), as
    // long as `context` lives, or until the connection is broken.
    QMetaObject::Connection listen(QObject *context, std::function<void(const DelegationEvent &)> onEvent);

    // Closes the broadcast: listeners get nothing more, also of events fired
    // before but not yet delivered.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // One broadcast; `sequence` counts fires from 1, so a listener can tell
    // events fired before it subscribed.
    void broadcast(const corvanell::DelegationEvent &event, quint64 sequence);

private:
    QList<DelegationEvent> m_history;
    quint64 m_fired = 0;
    bool m_disposed = false;
};

// The stream of new events: the newest one seen since this was created.
class DelegationEventStream : public QObject {
    Q_OBJECT
public:
    explicit DelegationEventStream(DelegationEventBus &bus, QObject *parent = nullptr);
    const std::optional<DelegationEvent> &latest() const { return m_latest; }

Q_SIGNALS:
    void eventReceived(const corvanell::DelegationEvent &event);

private:
    std::optional<DelegationEvent> m_latest;
};

// The bus's history for screens, newest first, taken again on every new event.
class RecentDelegationEvents : public QObject {
    Q_OBJECT
public:
    RecentDelegationEvents(DelegationEventBus &bus, DelegationEventStream &stream, QObject *parent = nullptr);
    const QList<DelegationEvent> &events() const { return m_events; }

Q_SIGNALS:
    void changed();

private:
    QList<DelegationEvent> m_events;
};

extern const Provider<DelegationEventBus> delegationEventBusProvider;
extern const Provider<DelegationEventStream> delegationEventStreamProvider;
extern const Provider<RecentDelegationEvents> recentDelegationEventsProvider;

} // namespace corvanell
