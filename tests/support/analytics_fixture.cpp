/*
 * Gives QML tests an app container of their own and fills its analytics service with records whose
 * dates are fixed by a manual clock. `begin` builds the container over a temporary home and lends
 * it to the QML engine, the seeding calls write through the same service the screen reads, and
 * `end` hands the engine its earlier container back. The container marks whether the fixture is
 * active: without one, seeding, recording and `end` do nothing. Records are dated by moving the
 * clock before each batch, so the order of clock changes and record calls matters.
 */
#include "support/analytics_fixture.h"

#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/storage/local_storage_service.h"
#include "features/analytics/services/analytics_service.h"
#include "support/async.h"

#include <QQmlEngine>

namespace corvanell::test {

AnalyticsFixture::AnalyticsFixture() = default;

AnalyticsFixture::~AnalyticsFixture() { end(); }

void AnalyticsFixture::begin(QObject *inEngine) {
    // A second `begin` first undoes the one before, so `m_previous` cannot end up holding the
    // fixture's own old container.
    end();
    m_home = std::make_unique<TempHome>();
    m_container = std::make_unique<Container>();
    // Overridden before anything is read from the container, so that services built later get the
    // manual clock.
    m_container->overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
        return std::make_unique<ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    });
    await(m_container->read(localStorageProvider).initialize());
    m_container->read(agentLookupProvider).setAgents({});
    auto &analytics = m_container->read(analyticsServiceProvider);
    spinUntil([&] { return analytics.isLoaded(); });
    // Null when `inEngine` does not belong to a QML engine; then nothing is lent, and `end` has
    // nothing to give back.
    m_engine = qmlEngine(inEngine);
    if (m_engine) m_previous = lendEngineContainer(*m_engine, m_container.get());
}

void AnalyticsFixture::seedKnownRecords() {
    if (!m_container) return;
    // The cast holds because `begin` put a ManualClock behind this provider.
    auto &clock = static_cast<ManualClock &>(m_container->read(clockProvider));
    auto &lookup = m_container->read(agentLookupProvider);
    auto agent = [](const char *id, const char *name, const char *model) {
        Agent a(QString::fromLatin1(id), QString::fromLatin1(name), QDateTime(QDate(2026, 11, 1), QTime(9, 0)));
        a.modelId = QString::fromLatin1(model);
        return a;
    };
    lookup.setAgents({agent("research", "Research Assistant", "claude-opus-4-7"),
                      agent("scheduler", "Scheduler", "claude-sonnet-4-6"),
                      agent("planner", "Planner", "claude-haiku-4-5")});
    auto &a = m_container->read(analyticsServiceProvider);
    const QDateTime now = clock.now();
    // Usage over the last days, oldest first.
    const int perDay[] = {2, 0, 1, 4, 3, 0, 5, 2, 6, 3, 1, 4, 7, 5};
    for (int d = 0; d < 14; ++d) {
        // Day 0 is 13 days back, 1 December, and day 13 is the 14th itself, so the loop leaves the
        // clock at `now`.
        clock.set(now.addDays(d - 13));
        for (int i = 0; i < perDay[d]; ++i) a.recordMessage(QStringLiteral("research"), 1200, 400);
        // Runs fall on days 0, 3, 6, 9 and 12, and the planner's messages on days 1, 5, 9 and 13.
        if (d % 3 == 0) a.recordRun(QStringLiteral("scheduler"));
        if (d % 4 == 1) a.recordMessage(QStringLiteral("planner"), 600, 200);
    }
    a.recordMessage(QStringLiteral("removed-agent"), 300, 100);
    // Last month: not counted in the routing card.
    clock.set(QDateTime(QDate(2026, 11, 28), QTime(10, 0)));
    for (int i = 0; i < 2; ++i)
        a.recordRoutingDecision(QStringLiteral("research"), 1000, QStringLiteral("simple"), QStringLiteral("claude-opus-4-7"),
                                200, QStringLiteral("heuristic"), QStringLiteral("claude-haiku-4-5"));
    clock.set(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
    // The model at the front and the one at the back differ only in this December group, which
    // makes these the three rerouted decisions.
    for (int i = 0; i < 3; ++i)
        a.recordRoutingDecision(QStringLiteral("research"), 1000, QStringLiteral("simple"), QStringLiteral("claude-opus-4-7"),
                                200, QStringLiteral("heuristic"), QStringLiteral("claude-haiku-4-5"));
    for (int i = 0; i < 5; ++i)
        a.recordRoutingDecision(QStringLiteral("planner"), 800, QStringLiteral("bypass"), QStringLiteral("claude-haiku-4-5"),
                                150, QStringLiteral("agent already on Haiku"), QStringLiteral("claude-haiku-4-5"));
    for (int i = 0; i < 4; ++i)
        a.recordRoutingDecision(QStringLiteral("scheduler"), 1500, QStringLiteral("coding"), QStringLiteral("claude-sonnet-4-6"),
                                600, QStringLiteral("heuristic"), QStringLiteral("claude-sonnet-4-6"));
    // Back to noon on the 14th, so that a later `recordTurn` counts as today.
    clock.set(now);
}

void AnalyticsFixture::recordTurn(const QString &agentId) {
    if (m_container) m_container->read(analyticsServiceProvider).recordMessage(agentId, 500, 250);
}

void AnalyticsFixture::end() {
    if (!m_container) return;
    // The engine must let go of the container before it is disposed, and must itself still be
    // alive here.
    if (m_engine) lendEngineContainer(*m_engine, m_previous);
    m_engine = nullptr;
    m_previous = nullptr;
    // Queued deletions and events may still use the container, so they run before it goes.
    drainEvents();
    m_container->dispose();
    m_container.reset();
    // Last, because the container's stores live in this home.
    m_home.reset();
}

} // namespace corvanell::test
