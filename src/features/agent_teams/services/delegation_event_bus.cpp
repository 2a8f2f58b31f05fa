/*
 * Carries delegation events from fire() to listeners and screens. The bus records an event at once
 * and broadcasts it through the event loop; the stream keeps the latest and passes it on, and the
 * recent list then copies the history again.
 */
#include "features/agent_teams/services/delegation_event_bus.h"

#include <QPointer>

namespace corvanell {

const Provider<DelegationEventBus> delegationEventBusProvider{"delegationEventBus", perUser, [](Ref &ref) {
    auto bus = std::make_unique<DelegationEventBus>();
    // The QPointer turns null if the bus is destroyed first, so the callback never reaches a dead
    // object.
    ref.onDispose([raw = QPointer<DelegationEventBus>(bus.get())] {
        if (raw) raw->dispose();
    });
    return bus;
}};

const Provider<DelegationEventStream> delegationEventStreamProvider{"delegationEventStream", perUser, [](Ref &ref) {
    return std::make_unique<DelegationEventStream>(ref.watch(delegationEventBusProvider));
}};

const Provider<RecentDelegationEvents> recentDelegationEventsProvider{"recentDelegationEvents", perUser, [](Ref &ref) {
    return std::make_unique<RecentDelegationEvents>(ref.read(delegationEventBusProvider),
                                                    ref.watch(delegationEventStreamProvider));
}};

DelegationEventBus::DelegationEventBus(QObject *parent) : QObject(parent) {}

void DelegationEventBus::fire(DelegationEvent event) {
    m_history.prepend(event);
    // Each call adds one event, so removing one is enough: 51 becomes 50.
    if (m_history.size() > kHistoryLimit) m_history.removeLast();
    if (m_disposed) return;
    const quint64 sequence = ++m_fired;
    QMetaObject::invokeMethod(
        this,
        [this, event = std::move(event), sequence] {
            // Checked again on delivery, since dispose() may run while the event is queued.
            if (!m_disposed) Q_EMIT broadcast(event, sequence);
        },
        Qt::QueuedConnection);
}

QMetaObject::Connection DelegationEventBus::listen(QObject *context,
                                                   std::function<void(const DelegationEvent &)> onEvent) {
    // If events 1 and 2 were fired and 2 is still queued, this is 2: the listener skips 2 and
    // first gets 3.
    const quint64 after = m_fired;
    return connect(this, &DelegationEventBus::broadcast, context,
                   [after, onEvent = std::move(onEvent)](const DelegationEvent &event, quint64 sequence) {
                       if (sequence > after) onEvent(event);
                   });
}

void DelegationEventBus::dispose() { m_disposed = true; }

DelegationEventStream::DelegationEventStream(DelegationEventBus &bus, QObject *parent) : QObject(parent) {
    bus.listen(this, [this](const DelegationEvent &event) {
        // Set before the signal, so a slot that reads latest() sees this event.
        m_latest = event;
        Q_EMIT eventReceived(event);
    });
}

// Starts with the events already in the history, unlike the stream, which has no replay. Two
// events fired in a row are both in the history when the first is delivered, so the first refresh
// shows both.
RecentDelegationEvents::RecentDelegationEvents(DelegationEventBus &bus, DelegationEventStream &stream, QObject *parent)
    : QObject(parent), m_events(bus.recent()) {
    connect(&stream, &DelegationEventStream::eventReceived, this, [this, &bus] {
        m_events = bus.recent();
        Q_EMIT changed();
    });
}

} // namespace corvanell
