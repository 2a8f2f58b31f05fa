// The home dashboard's recompute after one analytics event (a chat turn
// recorded), with 10,000 usage records and 5,000 routing decisions stored:
// the usage log's change reaches the dashboard's widget state (mini stats,
// routing savings, spend alerts through the agents' budgets) synchronously
// on the UI thread. Reports the longest single stall ("max_stall_ms"); the
// target is under 16 ms, one frame. A second measure adds the save that the
// usage log queues for the next turn of the event loop.
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/home/viewmodels/dashboard_widgets_model.h"
#include "features/home/viewmodels/home_screen_model.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace corvanell;

namespace {

struct Dashboard {
    QTemporaryDir dir;
    Container container;
    QStringList agentIds;
    std::unique_ptr<DashboardWidgetsModel> widgets;
    std::unique_ptr<HomeScreenModel> home;

    Dashboard() {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<test::ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
        });
        dashboardWidgetRegistryOverride(container);
        test::await(container.read(localStorageProvider).initialize());
        const QDateTime now = container.read(clockProvider).now();

        // Twenty agents, each with a monthly and a daily cap.
        auto &agents = container.read(agentListProvider);
        for (int i = 0; i < 20; ++i) {
            const Agent a = test::await(agents.createAgent(QStringLiteral("Agent %1").arg(i)));
            test::await(agents.setCostLimit(a.id, 500.0));
            test::await(agents.setDailyCostLimit(a.id, 50.0));
            agentIds << a.id;
        }

        // 10,000 usage records over 90 days and 5,000 routing decisions this month.
        QList<UsageStat> usage;
        const QDateTime today(now.date(), QTime(0, 0));
        for (int i = 0; i < 10000; ++i)
            usage.append(UsageStat{agentIds[i % 20], today.addDays(-(i % 90)), 1, 1500, 0.02, 3, 0, 0});
        QList<RoutingDecision> routing;
        const char *models[] = {"claude-haiku-4-5", "claude-sonnet-4-6", "claude-opus-4-7"};
        for (int i = 0; i < 5000; ++i) {
            RoutingDecision d;
            d.agentId = agentIds[i % 20];
            d.timestamp = now.addSecs(-60 * (i % 13 * 24 * 60 / 13 + 1));
            d.originalModelId = QString::fromLatin1(models[2]);
            d.routedModelId = QString::fromLatin1(models[i % 3]);
            d.inputTokens = 1200;
            d.outputTokens = 300;
            d.actualCostUsd = 0.001 * (i % 3 + 1);
            d.counterfactualCostUsd = 0.004;
            routing.append(d);
        }
        auto &store = container.read(jsonStoreProvider);
        test::await(store.saveList(AnalyticsService::kUsageKey, usage, &UsageStat::toJson));
        test::await(store.saveList(AnalyticsService::kRoutingKey, routing, &RoutingDecision::toJson));

        auto &analytics = container.read(analyticsServiceProvider);
        test::spinUntil([&] { return analytics.isLoaded(); }, 60000);
        widgets = std::make_unique<DashboardWidgetsModel>(container);
        home = std::make_unique<HomeScreenModel>(container);
        home->setWindowWidth(1280);
        // The agents reach the budgets from the next turn of the event loop.
        test::spinUntil([&] { return container.read(agentBudgetsProvider).states().size() == 20; }, 60000);
        test::drainEvents(5);
    }
    ~Dashboard() {
        widgets.reset();
        home.reset();
        container.dispose();
    }
};

void report(benchmark::State &state, double maxMs) {
    state.counters["max_stall_ms"] = maxMs;
    state.counters["usage_records"] = 10000;
    state.counters["routing_decisions"] = 5000;
}

// One recorded turn and everything the dashboard recomputes on it.
void BM_DashboardRecomputePerAnalyticsEvent(benchmark::State &state) {
    Dashboard d;
    auto &analytics = d.container.read(analyticsServiceProvider);
    QElapsedTimer timer;
    double maxMs = 0;
    int i = 0;
    for (auto _ : state) {
        timer.start();
        analytics.recordMessage(d.agentIds[i++ % 20], TurnTokens{1200, 400, 0, 800});
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        maxMs = std::max(maxMs, ms);
        state.SetIterationTime(ms / 1000.0);
        benchmark::DoNotOptimize(d.widgets->spendText());
    }
    report(state, maxMs);
}

// The same, with the save queued for the next turn of the event loop.
void BM_DashboardRecomputeAndSavePerAnalyticsEvent(benchmark::State &state) {
    Dashboard d;
    auto &analytics = d.container.read(analyticsServiceProvider);
    QElapsedTimer timer;
    double maxMs = 0;
    int i = 0;
    for (auto _ : state) {
        timer.start();
        analytics.recordMessage(d.agentIds[i++ % 20], TurnTokens{1200, 400, 0, 800});
        test::drainEvents(1);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        maxMs = std::max(maxMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, maxMs);
}

} // namespace

BENCHMARK(BM_DashboardRecomputePerAnalyticsEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DashboardRecomputeAndSavePerAnalyticsEvent)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
