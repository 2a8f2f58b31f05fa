// The usage log as a user meets it, at 100, 10,000 and 50,000 stored usage
// records (and 5,000 routing decisions, the cap every user reaches):
// - a chat turn recorded and every summary the analytics screen and the spend
//   caps read recomputed, with and without the write that follows;
// - the first turn after a start, made before the stored logs have loaded;
// - the first start after the upgrade, moving the old lists into the tables;
// - opening the Analytics screen on a fresh start.
// Each reports the UI thread's longest stall and the stalls over 16 ms
// (bench/ui_stall_meter.h), and the median of its iterations.
#include "core/di/container.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/record_log.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/analytics/viewmodels/analytics_view_model.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "ui_stall_meter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace corvanell;
using corvanell::bench::UiStallMeter;
using corvanell::bench::UiStallTally;

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));

QList<Agent> roster() {
    QList<Agent> out;
    for (int i = 0; i < 20; ++i) {
        Agent a(QStringLiteral("agent-%1").arg(i), QStringLiteral("Agent %1").arg(i), kNow);
        a.costLimitUsd = 50;
        a.dailyCostLimitUsd = 5;
        out.append(a);
    }
    return out;
}

QList<UsageStat> usageRecords(int n) {
    QList<UsageStat> usage;
    usage.reserve(n);
    const QDateTime today(kNow.date(), QTime(0, 0));
    for (int i = 0; i < n; ++i)
        usage.append(UsageStat{QStringLiteral("agent-%1").arg(i % 20), today.addDays(-(i % 90)), 1, 1500, 0.02, 3, 0, 0});
    return usage;
}

QList<RoutingDecision> routingRecords(int n) {
    QList<RoutingDecision> routing;
    const char *models[] = {"claude-haiku-4-5", "claude-sonnet-4-6", "claude-opus-4-7"};
    for (int i = 0; i < n; ++i) {
        RoutingDecision d;
        d.agentId = QStringLiteral("agent-%1").arg(i % 20);
        d.timestamp = kNow.addSecs(-60 * (i % 500 + 1));
        d.originalModelId = QString::fromLatin1(models[2]);
        d.routedModelId = QString::fromLatin1(models[i % 3]);
        d.inputTokens = 1200;
        d.outputTokens = 300;
        d.actualCostUsd = 0.001 * (i % 3 + 1);
        d.counterfactualCostUsd = 0.004;
        routing.append(d);
    }
    return routing;
}

template <class T>
QList<QByteArray> encodedAll(const QList<T> &records) {
    QList<QByteArray> out;
    out.reserve(records.size());
    for (const auto &r : records) out.append(toCompactText(r.toJson()).toUtf8());
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A data folder with the logs stored: in the tables, or (`oldLists`) as an
// earlier version kept them in the preferences store.
struct Home {
    QTemporaryDir dir;
    std::unique_ptr<LocalStorageService> storage;
    QString logFile;

    Home(int usage, bool oldLists) {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        storage = std::make_unique<LocalStorageService>();
        test::await(storage->initialize());
        logFile = ChatDatabase().filePath();
        if (oldLists) {
            JsonStore store(*storage);
            test::await(store.saveList(AnalyticsService::kUsageKey, usageRecords(usage), &UsageStat::toJson));
            test::await(store.saveList(AnalyticsService::kRoutingKey, routingRecords(5000), &RoutingDecision::toJson));
            return;
        }
        RecordLog log(logFile);
        auto fill = [u = encodedAll(usageRecords(usage)), r = encodedAll(routingRecords(5000))](QSqlDatabase &db) {
            RecordLog::append(db, AnalyticsService::kUsageTable, u);
            RecordLog::append(db, AnalyticsService::kRoutingTable, r);
            return true;
        };
        test::await(log.run(std::move(fill)));
    }
};

struct World {
    Home home;
    test::ManualClock clock{kNow};
    AgentLookup agents;
    std::unique_ptr<AnalyticsService> service;
    QList<Agent> agentList = roster();

    explicit World(int records) : home(records, false) {
        agents.setAgents(agentList);
        service = std::make_unique<AnalyticsService>(*home.storage, home.logFile, clock, agents, nullptr, nullptr);
        test::spinUntil([&] { return service->isLoaded(); }, 60000);
    }
};

// Everything that reads the logs after a change: the screen and the caps.
double recompute(const AnalyticsService &a, const SpendBudgetService &caps, const QList<Agent> &agents) {
    double sink = a.totalMessages() + a.totalMinutesSaved() + a.totalCostUsd();
    for (const auto &[day, n] : a.messagesPerDay()) sink += n;
    for (const auto &[id, total] : a.totalsByAgent()) sink += total.messageCount;
    sink += a.monthToDateRoutingSavings().savingsUsd();
    for (const auto &state : caps.statesFor(agents)) sink += state.ratio;
    return sink;
}

void BM_RecordTurnAndRecompute(benchmark::State &state) {
    World w(int(state.range(0)));
    SpendBudgetService caps(*w.service);
    int i = 0;
    for (auto _ : state) {
        w.service->recordMessage(w.agentList[i++ % 20].id, TurnTokens{1200, 400, 0, 800});
        w.service->recordRoutingDecision(w.agentList[i % 20].id, 1200, "simple", "claude-opus-4-7", 400, "heuristic",
                                         "claude-haiku-4-5");
        benchmark::DoNotOptimize(recompute(*w.service, caps, w.agentList));
    }
    // The write handed over on the next turn of the loop is not part of this measure.
}

// The whole turn on the UI thread: the record, the recompute and the next
// turn of the event loop, where the write is handed to the log's thread.
void BM_RecordTurnRecomputeAndSave(benchmark::State &state) {
    World w(int(state.range(0)));
    SpendBudgetService caps(*w.service);
    UiStallMeter meter;
    std::vector<double> times;
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        timer.start();
        meter.measure([&] {
            w.service->recordMessage(w.agentList[i++ % 20].id, TurnTokens{1200, 400, 0, 800});
            w.service->recordRoutingDecision(w.agentList[i % 20].id, 1200, "simple", "claude-opus-4-7", 400,
                                             "heuristic", "claude-haiku-4-5");
            benchmark::DoNotOptimize(recompute(*w.service, caps, w.agentList));
            test::drainEvents(1);  // the write is handed over on the next turn of the event loop
        });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        idleOnce();
    }
    test::await(w.service->whenWritten());
    meter.stop();
    meter.report(state);
    state.counters["median_ms"] = median(times);
}

// The write itself, on the log's thread: from the record to the row in the file.
void BM_RecordUntilWritten(benchmark::State &state) {
    World w(int(state.range(0)));
    std::vector<double> times;
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        timer.start();
        w.service->recordMessage(w.agentList[i++ % 20].id, TurnTokens{1200, 400, 0, 800});
        test::await(w.service->whenWritten());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(times);
}

// A start, and a turn recorded at once (before the logs have loaded), until
// it is written: the UI thread's stalls, and how long the load took.
void firstTurn(benchmark::State &state, bool oldLists) {
    std::vector<double> loads;
    UiStallTally stalls;
    const QList<Agent> agentList = roster();
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<Home>(int(state.range(0)), oldLists);
        test::ManualClock clock{kNow};
        AgentLookup agents;
        agents.setAgents(agentList);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        UiStallMeter meter;
        AnalyticsService service(*home->storage, home->logFile, clock, agents, nullptr, nullptr);
        SpendBudgetService caps(service);
        meter.measure([&] {
            service.recordMessage(agentList[0].id, TurnTokens{1200, 400, 0, 800});
            benchmark::DoNotOptimize(recompute(service, caps, agentList));
        });
        waitAsleepUntil([&] { return service.isLoaded(); }, 120000);
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        test::await(service.whenWritten());
        meter.stop();
        stalls.add(meter);
        if (service.usage().size() != state.range(0) + 1) state.SkipWithError("records lost");
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
    stalls.report(state);
    state.counters["median_load_ms"] = median(loads);
}

void BM_FirstTurnAfterStart(benchmark::State &state) { firstTurn(state, false); }
void BM_FirstStartMovingOldLists(benchmark::State &state) { firstTurn(state, true); }

// Opening the Analytics screen on a fresh start: its view model over the
// app's container, which makes the usage log service, until it shows the
// stored totals.
void BM_OpenAnalyticsScreen(benchmark::State &state) {
    std::vector<double> times;
    UiStallTally stalls;
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<Home>(int(state.range(0)), false);
        auto container = std::make_unique<Container>();
        container->overrideWith(clockProvider,
                                [](Ref &) -> std::unique_ptr<Clock> { return std::make_unique<test::ManualClock>(kNow); });
        container->overrideWith(localStorageProvider, [&](Ref &) { return std::move(home->storage); });
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        UiStallMeter meter;
        std::unique_ptr<AnalyticsViewModel> screen;
        meter.measure([&] { screen = std::make_unique<AnalyticsViewModel>(*container); });
        const QString expected = QString::number(state.range(0));
        waitAsleepUntil([&] { return screen->messagesText() == expected; }, 120000);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        meter.stop();
        stalls.add(meter);
        state.PauseTiming();
        screen.reset();
        container->dispose();
        container.reset();
        home.reset();
        state.ResumeTiming();
    }
    stalls.report(state);
    state.counters["median_until_shown_ms"] = median(times);
}

} // namespace

BENCHMARK(BM_RecordTurnAndRecompute)->Name("Analytics.recordTurnAndRecompute")->Arg(100)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordTurnRecomputeAndSave)
    ->Name("Analytics.recordTurnRecomputeAndSave")
    ->Arg(100)->Arg(10'000)->Arg(50'000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_RecordUntilWritten)
    ->Name("Analytics.recordUntilWritten")
    ->Arg(10'000)->Arg(50'000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FirstTurnAfterStart)
    ->Name("Analytics.firstTurnAfterStart")
    ->Arg(10'000)->Arg(50'000)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstStartMovingOldLists)
    ->Name("Analytics.firstStartMovingOldLists")
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAnalyticsScreen)
    ->Name("Analytics.openAnalyticsScreen")
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
