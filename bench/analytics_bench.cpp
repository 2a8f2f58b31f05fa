// Cost of one chat turn for the usage log: recording it and recomputing every
// summary the analytics screen and the spend caps read, at 100, 10,000 and
// 50,000 stored usage records. A second set also runs the save that follows.
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace corvanell;

namespace {

struct World {
    QTemporaryDir dir;
    std::unique_ptr<LocalStorageService> storage;
    std::unique_ptr<JsonStore> store;
    test::ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(12, 0))};
    AgentLookup agents;
    std::unique_ptr<AnalyticsService> service;
    QList<Agent> roster;

    explicit World(int records) {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        storage = std::make_unique<LocalStorageService>();
        test::await(storage->initialize());
        store = std::make_unique<JsonStore>(*storage);
        for (int i = 0; i < 20; ++i) {
            Agent a(QStringLiteral("agent-%1").arg(i), QStringLiteral("Agent %1").arg(i), clock.now());
            a.costLimitUsd = 50;
            a.dailyCostLimitUsd = 5;
            roster.append(a);
        }
        agents.setAgents(roster);
        QList<UsageStat> usage;
        usage.reserve(records);
        const QDateTime today(clock.now().date(), QTime(0, 0));
        for (int i = 0; i < records; ++i)
            usage.append(UsageStat{roster[i % 20].id, today.addDays(-(i % 90)), 1, 1500, 0.02, 3, 0, 0});
        test::await(store->saveList(AnalyticsService::kUsageKey, usage, &UsageStat::toJson));
        service = std::make_unique<AnalyticsService>(*store, clock, agents, nullptr, nullptr);
        test::spinUntil([&] { return service->isLoaded(); }, 60000);
    }
};

// Everything that reads the logs after a change: the screen and the caps.
double recompute(const AnalyticsService &a, const SpendBudgetService &caps, const QList<Agent> &roster) {
    double sink = a.totalMessages() + a.totalMinutesSaved() + a.totalCostUsd();
    for (const auto &[day, n] : a.messagesPerDay()) sink += n;
    for (const auto &[id, total] : a.totalsByAgent()) sink += total.messageCount;
    sink += a.monthToDateRoutingSavings().savingsUsd();
    for (const auto &state : caps.statesFor(roster)) sink += state.ratio;
    return sink;
}

void BM_RecordTurnAndRecompute(benchmark::State &state) {
    World w(int(state.range(0)));
    SpendBudgetService caps(*w.service);
    int i = 0;
    for (auto _ : state) {
        w.service->recordMessage(w.roster[i++ % 20].id, TurnTokens{1200, 400, 0, 800});
        benchmark::DoNotOptimize(recompute(*w.service, caps, w.roster));
    }
    // The one save queued meanwhile is not part of this measure.
}

void BM_RecordTurnRecomputeAndSave(benchmark::State &state) {
    World w(int(state.range(0)));
    SpendBudgetService caps(*w.service);
    int i = 0;
    for (auto _ : state) {
        w.service->recordMessage(w.roster[i++ % 20].id, TurnTokens{1200, 400, 0, 800});
        benchmark::DoNotOptimize(recompute(*w.service, caps, w.roster));
        test::drainEvents(1);  // the save runs on the next turn of the event loop
    }
}

} // namespace

BENCHMARK(BM_RecordTurnAndRecompute)->Name("Analytics.recordTurnAndRecompute")->Arg(100)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordTurnRecomputeAndSave)->Name("Analytics.recordTurnRecomputeAndSave")->Arg(100)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {
// The write alone: the stored text of the usage log handed to the preferences store.
void BM_WriteUsageText(benchmark::State &state) {
    World w(int(state.range(0)));
    const QString text = *w.storage->getString(AnalyticsService::kUsageKey);
    for (auto _ : state) benchmark::DoNotOptimize(test::await(w.storage->setString(AnalyticsService::kUsageKey, text)));
}
} // namespace
BENCHMARK(BM_WriteUsageText)->Name("Analytics.writeUsageText")->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(10);
