/*
 * Checks a bus that keeps a bounded, newest-first history of delegation events and hands fired
 * events to listeners later, from the event loop. The tests fire numbered events, run the loop
 * with spinUntil or drainEvents, and then compare ids. The history changes inside fire while
 * delivery waits for the loop, so the two are checked separately. The last test reaches a bus
 * through the AppState providers and watches the recent list follow the stream.
 */
#include "features/agent_teams/services/delegation_event_bus.h"

#include "features/agents/app_state.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace delegation_event_bus_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The number sets the id, the task and the timestamp, so event(2) is "e2", one millisecond after
// event(1), with no clock involved.
DelegationEvent event(int n) {
    return {QStringLiteral("e%1").arg(n), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("task %1").arg(n),
            QDateTime::fromMSecsSinceEpoch(n), DelegationStatus::accepted};
}

QStringList ids(const QList<DelegationEvent> &events) {
    QStringList out;
    for (const auto &e : events) out << e.id;
    return out;
}

} // namespace

TEST(DelegationEventBus, KeepsTheFiftyNewest) {
    DelegationEventBus bus;
    // One more than the history holds, so exactly the oldest event, e1, must drop out.
    for (int i = 1; i <= 51; ++i) bus.fire(event(i));
    const auto recent = bus.recent();
    ASSERT_EQ(recent.size(), 50);
    EXPECT_EQ(recent.first().id, "e51");
    EXPECT_EQ(recent.last().id, "e2");
    EXPECT_FALSE(ids(recent).contains("e1"));
}

TEST(DelegationEventBus, ListenersGetOnlyLaterEventsAfterFireReturns) {
    DelegationEventBus bus;
    QObject context;
    bus.fire(event(1));  // nobody listens: kept, never delivered to later listeners

    QList<QStringList> seen;  // the history as each listener call finds it
    bus.listen(&context, [&](const DelegationEvent &e) {
        // Both events are fired before the loop runs, so the call for e2 already finds e3 at the
        // head of the history.
        seen.append(QStringList{e.id} + ids(bus.recent()));
    });
    bus.fire(event(2));
    EXPECT_TRUE(seen.isEmpty());  // not during fire
    bus.fire(event(3));
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    // Once two calls have come, this gives an unwanted third, such as one for e1, the chance to
    // show up.
    drainEvents();
    EXPECT_EQ(seen, (QList<QStringList>{{"e2", "e3", "e2", "e1"}, {"e3", "e3", "e2", "e1"}}));

    // A listener that joins while an event is still on its way does not get it.
    QStringList late;
    bus.fire(event(4));
    bus.listen(&context, [&](const DelegationEvent &e) { late << e.id; });
    bus.fire(event(5));
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 4; }));
    drainEvents();
    EXPECT_EQ(late, QStringList{"e5"});
}

TEST(DelegationEventBus, RecentIsACopy) {
    DelegationEventBus bus;
    bus.fire(event(1));
    const QList<DelegationEvent> taken = bus.recent();
    bus.fire(event(2));
    EXPECT_EQ(ids(taken), QStringList{"e1"});
    EXPECT_EQ(ids(bus.recent()), (QStringList{"e2", "e1"}));
}

TEST(DelegationEventBus, DisposeEndsTheBroadcast) {
    DelegationEventBus bus;
    QObject context;
    int calls = 0;
    bus.listen(&context, [&](const DelegationEvent &) { ++calls; });
    bus.fire(event(1));  // on its way when the bus closes
    bus.dispose();
    bus.fire(event(2));
    // Running the loop proves that dispose also drops e1, which was already queued, while the
    // history goes on taking events.
    drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ids(bus.recent()), (QStringList{"e2", "e1"}));
}

TEST(DelegationEventProviders, RecentEventsFollowTheStream) {
    TempHome home;
    AppState state;
    auto &recent = state.read(recentDelegationEventsProvider);
    auto &stream = state.read(delegationEventStreamProvider);
    EXPECT_TRUE(recent.events().isEmpty());
    EXPECT_FALSE(stream.latest());

    int changes = 0;
    QObject::connect(&recent, &RecentDelegationEvents::changed, [&] { ++changes; });
    state.read(delegationEventBusProvider).fire(event(1));
    state.read(delegationEventBusProvider).fire(event(2));
    EXPECT_TRUE(recent.events().isEmpty());  // recomputed when the stream delivers
    // Two fires before the loop runs still give two changes: they are not merged into one.
    ASSERT_TRUE(spinUntil([&] { return changes == 2; }));
    EXPECT_EQ(ids(recent.events()), (QStringList{"e2", "e1"}));
    ASSERT_TRUE(stream.latest());
    EXPECT_EQ(stream.latest()->id, "e2");
}

} // namespace delegation_event_bus_test
