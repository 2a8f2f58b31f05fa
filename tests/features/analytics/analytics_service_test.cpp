/*
 * Follows usage and routing records from the moment they are made until a later start reads them
 * back, along with the totals, savings and spend caps worked out from them. The fixture builds the
 * service over a real preferences store, a database file and a clock that the test moves by hand.
 * Loading and writing are asynchronous: wait for isLoaded before reading and for whenWritten
 * before opening the same file again. Records are dated by the clock, so set it before making a
 * record for another day.
 */
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace analytics_service_test {

using namespace corvanell;

namespace {

// An absent cap means no limit for that window. The model decides what the agent's messages cost,
// so changing it changes the expected amounts.
Agent agentOn(const QString &id, const QString &model, std::optional<double> monthly = std::nullopt,
              std::optional<double> daily = std::nullopt) {
    Agent a(id, "Agent " + id, QDateTime::fromMSecsSinceEpoch(0));
    a.modelId = model;
    a.costLimitUsd = monthly;
    a.dailyCostLimitUsd = daily;
    return a;
}

// The service over a real preferences store and chat database file in a
// temporary home.
struct AnalyticsTest : test::TempHomeTest {
    // The order of these members matters. store is built on storage, and service comes last so
    // that it is destroyed first, while the storage, clock, agents and streams it was built over
    // still exist.
    LocalStorageService storage;
    JsonStore store{storage};
    test::ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(15, 0))};
    AgentLookup agents;
    ScheduleRunStream runs;
    ScheduleListNotifier schedules;
    std::unique_ptr<AnalyticsService> service;

    void SetUp() override {
        test::await(storage.initialize());
        // Only this agent is known at first, so a message recorded for another id has no model to
        // be priced by.
        agents.setAgents({agentOn("opus-agent", "claude-opus-4-7")});
    }
    // Each number other than 0 names a separate file, which lets a test begin with an empty log
    // inside the same home.
    QString logFile(int n = 0) const {
        return home.path() + (n ? QStringLiteral("/data/chat-%1.db").arg(n) : QStringLiteral("/data/corvanell_chat.db"));
    }
    // Loading is not finished when this returns, so callers wait for isLoaded themselves.
    // EarlyRecordKeepsTheStoredHistory relies on that gap.
    std::unique_ptr<AnalyticsService> make(int file = 0) {
        return std::make_unique<AnalyticsService>(storage, logFile(file), clock, agents, &runs, &schedules);
    }
    // Replaces the fixture's service, so a reference from an earlier call is dead afterwards. The
    // check is an EXPECT because the ASSERT macros only work in functions that return void.
    AnalyticsService &start() {
        service = make();
        EXPECT_TRUE(test::spinUntil([&] { return service->isLoaded(); }));
        return *service;
    }
    // The service as the next start finds it: the same files, read afresh.
    std::unique_ptr<AnalyticsService> restarted(int file = 0) {
        // Without this wait, records still on their way to the file would be missing from what the
        // next service reads. The pointer is null when the test has not started a service or has
        // dropped it.
        if (service) test::await(service->whenWritten());
        auto next = make(file);
        EXPECT_TRUE(test::spinUntil([&] { return next->isLoaded(); }));
        return next;
    }
    // The list is returned by value because the service it came from is destroyed at the end of
    // the statement.
    QList<UsageStat> storedUsage() { return restarted()->usage(); }
    QList<RoutingDecision> storedRouting() { return restarted()->routingDecisions(); }
};

} // namespace

TEST_F(AnalyticsTest, TurnAndRunCostsIncludingCacheTokens) {
    auto &a = start();
    // The expected amounts work out at 15 dollars per million input tokens and 75 per million
    // output tokens for this model: 1,000 in cost 0.015 and 500 out cost 0.0375, together 0.0525.
    a.recordMessage("opus-agent", 1000, 500);
    // No agent has this id. The message is still recorded, at a cost of 0.
    a.recordMessage("gone-agent", 1000, 500);
    // 2,000 tokens written to the cache at 1.25x and 10,000 read at 0.1x the input price.
    a.recordMessage("opus-agent", TurnTokens{1000, 500, 2000, 10000});
    a.recordRun("opus-agent");
    const QDateTime today(QDate(2026, 12, 14), QTime(0, 0));
    const auto &u = a.usage();
    ASSERT_EQ(u.size(), 4);
    EXPECT_EQ(u[0].date, today);
    EXPECT_EQ(u[0].tokenCount, 1500);
    EXPECT_DOUBLE_EQ(u[0].estimatedCostUsd, 0.0525);
    EXPECT_EQ(u[0].minutesSaved, 3);
    EXPECT_DOUBLE_EQ(u[1].estimatedCostUsd, 0.0);
    // 1000 + 500 + 2000 + 10000: cache tokens count towards the total as well as in their own
    // fields.
    EXPECT_EQ(u[2].tokenCount, 13500);
    EXPECT_EQ(u[2].cacheWriteTokens, 2000);
    EXPECT_EQ(u[2].cacheReadTokens, 10000);
    // The cache write is priced like 2,500 input tokens, 0.0375, and the cache read like 1,000,
    // 0.015. The sum is compared with a tolerance because the parts are added in floating point.
    EXPECT_NEAR(u[2].estimatedCostUsd, 0.0525 + 0.0375 + 0.015, 1e-12);
    // A run is recorded without token counts, so it gets fixed figures: one message, 400 tokens,
    // 0.004 dollars and 2 minutes.
    EXPECT_EQ(u[3], (UsageStat{"opus-agent", today, 1, 400, 0.004, 2}));
    EXPECT_EQ(a.totalMessages(), 4);
    // Three messages at 3 minutes each and one run at 2 make 11.
    EXPECT_EQ(a.totalMinutesSaved(), 11);
    EXPECT_EQ(storedUsage(), u);

    const auto totals = a.totalsByAgent();
    ASSERT_EQ(totals.size(), 2);
    EXPECT_EQ(totals[0].first, "opus-agent");
    EXPECT_EQ(totals[0].second.messageCount, 3);
    EXPECT_EQ(totals[0].second.tokenCount, 1500 + 13500 + 400);
    EXPECT_EQ(totals[1].first, "gone-agent");
}

TEST_F(AnalyticsTest, RoutingDecisionCostsAndTheCapOfFiveThousand) {
    auto &a = start();
    // The first model is the configured one, the last is the one used. The counterfactual cost
    // prices the same tokens on the configured model: 2,000 in cost 0.03 and 1,000 out cost 0.075,
    // together 0.105.
    a.recordRoutingDecision("opus-agent", 2000, "simple", "claude-opus-4-7", 1000, "heuristic", "claude-haiku-4-5");
    const RoutingDecision &d = a.routingDecisions().front();
    EXPECT_NEAR(d.actualCostUsd, 0.0056, 1e-12);
    EXPECT_NEAR(d.counterfactualCostUsd, 0.105, 1e-12);
    EXPECT_EQ(d.timestamp, clock.now());
    EXPECT_EQ(d.intent, "simple");
    // Starts at 1 because one decision is already there, which fills the list to exactly 5,000
    // with nothing dropped. The input token count doubles as a sequence number for the checks
    // below.
    for (int i = 1; i < 5000; ++i)
        a.recordRoutingDecision("opus-agent", i, "unknown", "x", 0, "r", "x");
    EXPECT_EQ(a.routingDecisions().size(), 5000);
    EXPECT_EQ(a.routingDecisions().front().inputTokens, 2000);
    // One more than the cap drops the oldest decision, the one with 2,000 input tokens, and leaves
    // number 1 at the front.
    a.recordRoutingDecision("opus-agent", 5000, "unknown", "x", 0, "r", "x");
    ASSERT_EQ(a.routingDecisions().size(), 5000);
    EXPECT_EQ(a.routingDecisions().front().inputTokens, 1);
    EXPECT_EQ(a.routingDecisions().back().inputTokens, 5000);
    // The trim has to show in the log as read back, not just in memory.
    const auto stored = storedRouting();
    ASSERT_EQ(stored.size(), 5000);
    EXPECT_EQ(stored.front().inputTokens, 1);
}

// A record that arrives before the stored logs are loaded joins them; it
// never replaces them.
TEST_F(AnalyticsTest, EarlyRecordKeepsTheStoredHistory) {
    const QDateTime day(QDate(2026, 12, 1), QTime(0, 0));
    test::await(store.saveList(AnalyticsService::kUsageKey,
                               QList<UsageStat>{{"a", day, 1, 10, 0.5, 3}, {"b", day, 1, 20, 0.25, 3}},
                               &UsageStat::toJson));
    RoutingDecision old;
    old.agentId = "a";
    old.timestamp = day;
    test::await(store.saveList(AnalyticsService::kRoutingKey, QList<RoutingDecision>{old}, &RoutingDecision::toJson));

    // The old lists must be stored before this point, since the load needs no further call to
    // begin.
    service = make();
    service->recordRun("c");  // before the event loop has turned
    service->recordRoutingDecision("c", 1, "simple", "x", 1, "r", "y");
    ASSERT_TRUE(test::spinUntil([&] { return service->isLoaded(); }));
    const auto usage = storedUsage();
    // The stored a and b come ahead of the early c, so the list keeps the order in which the
    // records were made.
    ASSERT_EQ(usage.size(), 3);
    EXPECT_EQ(usage[0].agentId, "a");
    EXPECT_EQ(usage[2].agentId, "c");
    EXPECT_EQ(storedRouting().size(), 2);
    EXPECT_EQ(service->usage(), usage);
    // Moved into the log: the old lists are gone from the preferences store.
    EXPECT_FALSE(storage.getString(AnalyticsService::kUsageKey).has_value());
    EXPECT_FALSE(storage.getString(AnalyticsService::kRoutingKey).has_value());
}

// Days are local days, also after a restart reads them back from the log, in
// a zone far from UTC.
TEST_F(AnalyticsTest, MessagesPerDayAcrossTheMonthBoundary) {
    // The window is 14 days with today included, so first is today minus 13. Counted back from 3
    // March that is 18 February in a common year and 19 February in a leap year.
    struct Case {
        QDate today;
        QDate first;
        const char *zone;  // null: the machine's own
    } cases[] = {{QDate(2026, 3, 3), QDate(2026, 2, 18), nullptr},
                 {QDate(2028, 3, 3), QDate(2028, 2, 19), nullptr},
                 {QDate(2026, 3, 3), QDate(2026, 2, 18), "Pacific/Auckland"},
                 {QDate(2028, 3, 3), QDate(2028, 2, 19), "America/Los_Angeles"}};
    // A null array means that TZ was not set, and the guard then removes it again instead of
    // leaving it empty. The guard also runs when an ASSERT ends the test early, so a named zone
    // does not reach later tests.
    const QByteArray machineZone = qgetenv("TZ");
    const auto restoreZone = qScopeGuard([&] {
        if (machineZone.isNull()) qunsetenv("TZ");
        else qputenv("TZ", machineZone);
    });
    int file = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString() + " " + (c.zone ? c.zone : "machine zone"));
        // Nothing resets the zone between cases, so rows without a zone have to stay ahead of the
        // rows that name one.
        if (c.zone) qputenv("TZ", c.zone);
        clock.set(QDateTime(c.today, QTime(23, 59)));
        // Each case needs its own file, or the records of earlier cases would raise its counts.
        // With null for runs and schedules, only the records made here arrive.
        AnalyticsService a(storage, logFile(++file), clock, agents, nullptr, nullptr);
        EXPECT_TRUE(test::spinUntil([&] { return a.isLoaded(); }));
        auto empty = a.messagesPerDay();
        // Days without records are listed too, with a count of 0.
        ASSERT_EQ(empty.size(), 14);
        EXPECT_EQ(empty.front(), qMakePair(QDateTime(c.first, QTime(0, 0)), qint64(0)));
        EXPECT_EQ(empty.back().first, QDateTime(c.today, QTime(0, 0)));

        // Only records dated exactly on one of the days count.
        clock.set(QDateTime(c.first, QTime(8, 0)));
        a.recordRun("x");
        // This is the day before the window. The record counts in totalMessages, which gives 4,
        // but not in the sum over the days, which gives 3.
        clock.set(QDateTime(c.first.addDays(-1), QTime(8, 0)));
        a.recordRun("x");
        // One in the morning in Auckland is still the previous day in UTC, so days cut in UTC
        // would put these two records in the wrong place.
        clock.set(QDateTime(c.today, QTime(1, 0)));
        a.recordRun("x");
        a.recordRun("y");
        clock.set(QDateTime(c.today, QTime(23, 59)));
        const auto days = a.messagesPerDay();
        EXPECT_EQ(days.front().second, 1);
        EXPECT_EQ(days.back().second, 2);
        qint64 sum = 0;
        for (const auto &d : days) sum += d.second;
        EXPECT_EQ(sum, 3);

        test::await(a.whenWritten());
        // Reopened while the zone of this case is still set, so the stored dates have to come back
        // as the same local midnights to match the days.
        AnalyticsService again(storage, logFile(file), clock, agents, nullptr, nullptr);
        EXPECT_TRUE(test::spinUntil([&] { return again.isLoaded(); }));
        EXPECT_EQ(again.messagesPerDay(), days);
        EXPECT_EQ(again.dailySpendForAgent("x"), a.dailySpendForAgent("x"));
        EXPECT_EQ(again.totalMessages(), 4);
    }
}

TEST(RoutingTierTest, TierOfModelIdsAndEmptySavings) {
    // o3-mini and o3 share a beginning but belong to different tiers, so the mini part has to
    // outweigh the o3 part. The last id shows that upper and lower case make no difference.
    const QList<QPair<QString, QString>> tiers{
        {"gemini-3.1-flash", "haiku"}, {"deepseek-v3", "haiku"},       {"o3-mini", "haiku"},
        {"claude-opus-4-7", "opus"},   {"o3", "opus"},                 {"gpt-5.4", "sonnet"},
        {"llama-4-scout", "sonnet"},   {"claude-sonnet-4-6", "sonnet"}, {"Claude-HAIKU-4-5", "haiku"},
    };
    for (const auto &[id, tier] : tiers) EXPECT_EQ(tierForModelId(id), tier) << id.toStdString();

    // Both costs are 0 here, and the percentage must still come out as 0 instead of a division by
    // zero.
    RoutingSavingsSummary none;
    EXPECT_EQ(none.savingsPct(), 0);
    EXPECT_EQ(none.savingsUsd(), 0);
    // The routed model cost 2 where the configured one would have cost 1. The difference of minus
    // 1 is reported as no saving.
    RoutingSavingsSummary dearer;
    dearer.actualCostUsd = 2;
    dearer.counterfactualCostUsd = 1;
    EXPECT_EQ(dearer.savingsUsd(), 0);
    EXPECT_EQ(dearer.savingsPct(), 0);
}

TEST_F(AnalyticsTest, ScheduledRunsAndMonthToDateSavings) {
    auto &a = start();
    // A run names only its schedule, and the agent is found through this list. The skipped run
    // counts like any other, while the run of a schedule that is not listed has no agent and adds
    // nothing. That leaves one record.
    schedules.setSchedules({Schedule{"s1", "opus-agent"}});
    runs.publish(ScheduleRun{"r1", "s1", clock.now(), ScheduleRunStatus::skipped});
    runs.publish(ScheduleRun{"r2", "deleted-schedule", clock.now(), ScheduleRunStatus::success});
    ASSERT_EQ(a.usage().size(), 1);
    EXPECT_EQ(a.usage()[0].agentId, "opus-agent");
    EXPECT_EQ(a.usage()[0].tokenCount, 400);

    // An hour before the month turns, so this decision is left out. The next two fall on the first
    // instant of the month, which belongs to it.
    clock.set(QDateTime(QDate(2026, 11, 30), QTime(23, 0)));
    a.recordRoutingDecision("a", 1000, "simple", "claude-opus-4-7", 100, "heuristic", "claude-haiku-4-5");
    clock.set(QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    a.recordRoutingDecision("a", 1000, "simple", "claude-opus-4-7", 100, "heuristic", "claude-haiku-4-5");
    // The configured and the used model are the same, so this counts as a decision but not as
    // rerouted.
    a.recordRoutingDecision("a", 1000, "coding", "claude-sonnet-4-6", 100, "heuristic", "claude-sonnet-4-6");
    const auto s = a.monthToDateRoutingSavings();
    EXPECT_EQ(s.decisionCount, 2);
    EXPECT_EQ(s.reroutedCount, 1);
    // The shares are numbers of decisions and not fractions: one out of two gives 1. They go by
    // the model used, whereas configuredByTier goes by the model configured.
    EXPECT_EQ(s.haikuShare(), 1);
    EXPECT_EQ(s.sonnetShare(), 1);
    EXPECT_EQ(s.opusShare(), 0);
    EXPECT_EQ(s.configuredByTier.value("opus"), 1);
    EXPECT_GT(s.savingsUsd(), 0);
}

TEST_F(AnalyticsTest, StoredRecordsRoundTripAndMalformedOnesAreSkipped) {
    // The second record has a fractional date and is dropped whole. The third lacks its date and
    // numbers and is kept, with zeros and the epoch in their place.
    test::await(storage.setString(AnalyticsService::kUsageKey,
                                  R"([{"agentId":"a","date":1000,"messageCount":1,"tokenCount":5,"estimatedCostUsd":0.5,"minutesSaved":3},)"
                                  R"({"agentId":"b","date":1000.5},{"agentId":"c"}])"));
    auto &a = start();
    ASSERT_EQ(a.usage().size(), 2);
    EXPECT_EQ(a.usage()[0], (UsageStat{"a", QDateTime::fromMSecsSinceEpoch(1000), 1, 5, 0.5, 3}));
    EXPECT_EQ(a.usage()[1], (UsageStat{"c", QDateTime::fromMSecsSinceEpoch(0), 0, 0, 0, 0}));
    // A record stored without the cache fields reads them as 0 and is written back with both
    // present.
    EXPECT_EQ(toCompactText(a.usage()[0].toJson()),
              R"({"agentId":"a","date":1000,"messageCount":1,"tokenCount":5,"estimatedCostUsd":0.5,"minutesSaved":3,"cacheWriteTokens":0,"cacheReadTokens":0})");
}

// Caps: the window closest to its limit, warning from 0.8, exceeded from 1.0.
TEST_F(AnalyticsTest, SpendCapWindows) {
    auto &a = start();
    SpendBudgetService budgets(a);
    const QDateTime today(QDate(2026, 12, 14), QTime(0, 0));
    // The daily window sees spentToday alone and the monthly one adds spentEarlierThisMonth.
    // spentLastMonth must show in neither, as the row with 7 dollars checks.
    struct Case {
        const char *name;
        std::optional<double> monthly, daily;
        double spentToday, spentEarlierThisMonth, spentLastMonth;
        // With two caps the higher ratio wins: 0.5 of 1 is 0.5, against 12 of 30, which is 0.4.
        // When both ratios are 0 the daily cap is reported. The limits are inclusive, so 8 of 10
        // already warns and 10 of 10 is exceeded.
        std::optional<AgentBudgetState> expected;
    } cases[] = {
        {"no caps", {}, {}, 5, 5, 0, std::nullopt},
        {"zero and negative caps count as none", 0.0, -1.0, 5, 5, 0, std::nullopt},
        {"monthly, nothing spent", 10.0, {}, 0, 0, 7, AgentBudgetState{"x", "Agent x", 10, 0, 0, BudgetStatus::ok, BudgetCapWindow::monthly}},
        {"monthly warning at 8", 10.0, {}, 3, 5, 0, AgentBudgetState{"x", "Agent x", 10, 8, 0.8, BudgetStatus::warning, BudgetCapWindow::monthly}},
        {"monthly exceeded at 10", 10.0, {}, 4, 6, 0, AgentBudgetState{"x", "Agent x", 10, 10, 1, BudgetStatus::exceeded, BudgetCapWindow::monthly}},
        {"daily ratio beats monthly", 30.0, 1.0, 0.5, 11.5, 0, AgentBudgetState{"x", "Agent x", 1, 0.5, 0.5, BudgetStatus::ok, BudgetCapWindow::daily}},
        {"both caps, nothing spent: daily", 30.0, 1.0, 0, 0, 0, AgentBudgetState{"x", "Agent x", 1, 0, 0, BudgetStatus::ok, BudgetCapWindow::daily}},
        {"daily only, whatever the month", {}, 2.0, 0.5, 100, 0, AgentBudgetState{"x", "Agent x", 2, 0.5, 0.25, BudgetStatus::ok, BudgetCapWindow::daily}},
    };
    int file = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that spending does not add up from one case to the next.
        ++file;
        // Usage records are written as an earlier version stored them, and read in at the start.
        QList<UsageStat> usage{{"x", today, 1, 0, c.spentToday, 0},
                               {"x", QDateTime(QDate(2026, 12, 1), QTime(0, 0)), 1, 0, c.spentEarlierThisMonth, 0},
                               {"x", QDateTime(QDate(2026, 11, 30), QTime(0, 0)), 1, 0, c.spentLastMonth, 0},
                               {"other", today, 1, 0, 50, 0}};
        // The 50 dollars spent by the agent named other exceed each cap in the table, so a sum
        // that mixed agents would show up at once.
        test::await(store.saveList(AnalyticsService::kUsageKey, usage, &UsageStat::toJson));
        AnalyticsService loaded(storage, logFile(file), clock, agents, nullptr, nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return loaded.isLoaded(); }));
        SpendBudgetService caps(loaded);
        const Agent agent = agentOn("x", "claude-sonnet-4-6", c.monthly, c.daily);
        const auto state = caps.stateFor(agent);
        ASSERT_EQ(state.has_value(), c.expected.has_value());
        if (state) {
            EXPECT_EQ(state->window, c.expected->window);
            EXPECT_EQ(state->status, c.expected->status);
            EXPECT_DOUBLE_EQ(state->cap, c.expected->cap);
            EXPECT_NEAR(state->spent, c.expected->spent, 1e-9);
            EXPECT_NEAR(state->ratio, c.expected->ratio, 1e-9);
            EXPECT_EQ(state->agentName, "Agent x");
        }
        // An agent without a cap has no state and must not count as exceeded.
        EXPECT_EQ(caps.isExceeded(agent), c.expected && c.expected->status == BudgetStatus::exceeded);
    }
    (void)budgets;
}

// The dashboard's list follows every new record and every change of the agents.
TEST_F(AnalyticsTest, AgentBudgetsFollowRecordsAndAgents) {
    auto &a = start();
    SpendBudgetService caps(a);
    // Two agents but one expected state: free has no cap and is left out of the list.
    agents.setAgents({agentOn("opus-agent", "claude-opus-4-7", std::nullopt, 0.1), agentOn("free", "claude-opus-4-7")});
    AgentBudgets budgets(caps, a, agents);
    ASSERT_EQ(budgets.states().size(), 1);
    EXPECT_EQ(budgets.states()[0].status, BudgetStatus::ok);
    a.recordMessage("opus-agent", 1000, 500);  // 0.0525 of a 0.10 daily cap
    a.recordMessage("opus-agent", 1000, 500);  // 0.105: exceeded
    // Nothing here asks budgets to refresh, so the two records by themselves must have changed its
    // answer.
    ASSERT_EQ(budgets.states().size(), 1);
    EXPECT_EQ(budgets.states()[0].status, BudgetStatus::exceeded);
    EXPECT_TRUE(caps.isExceeded(agents.agents()[0]));
    agents.setAgents({});
    EXPECT_TRUE(budgets.states().isEmpty());
}

// Each record is written once, in the order made; a restart over the same
// files reads them back in that order, routing trimmed to its newest 5,000.
TEST_F(AnalyticsTest, RestartReadsEveryRecordInOrder) {
    auto &a = start();
    for (int i = 0; i < 30; ++i) {
        // The day wraps back to the first after 14 records, so dates and recording order differ.
        // The comparison after the restart therefore tells recording order from a sort by date.
        clock.set(QDateTime(QDate(2026, 12, 1 + i % 14), QTime(9, i)));
        a.recordMessage(QStringLiteral("agent-%1").arg(i % 3), TurnTokens{i, 1, 0, 0});
        if (i % 10 == 9) test::drainEvents(1);  // writes split over several turns of the loop
    }
    // Numbered 0 to 5002, so with the cap of 5,000 the first three go and number 3 leads.
    for (int i = 0; i < 5003; ++i) a.recordRoutingDecision("a", i, "simple", "x", 0, "r", "y");
    const auto next = restarted();
    EXPECT_EQ(next->usage(), a.usage());
    ASSERT_EQ(next->routingDecisions().size(), 5000);
    EXPECT_EQ(next->routingDecisions().front().inputTokens, 3);
    EXPECT_EQ(next->routingDecisions().back().inputTokens, 5002);
    EXPECT_EQ(next->totalMessages(), 30);
    EXPECT_EQ(next->totalsByAgent(), a.totalsByAgent());
    EXPECT_EQ(next->messagesPerDay(), a.messagesPerDay());
    EXPECT_DOUBLE_EQ(next->monthToDateRoutingSavings().actualCostUsd, a.monthToDateRoutingSavings().actualCostUsd);

    // A second restart adds nothing: nothing is written twice.
    service = restarted();
    // The assignment above has destroyed the service that a refers to, so a must not be used from
    // here on.
    service->recordRun("late");
    // The 30 messages and this one run make 31. A larger number would mean that a restart had
    // written old records again.
    EXPECT_EQ(restarted()->usage().size(), 31);
    EXPECT_EQ(restarted()->usage().back().agentId, "late");
}

// The lists an earlier version kept move into the log once: a start that
// finds them again (the removal did not happen before the app stopped)
// does not add them twice, and removes them.
TEST_F(AnalyticsTest, OldListsMoveOnceEvenWhenFoundAgain) {
    const QDateTime day(QDate(2026, 12, 1), QTime(0, 0));
    const QList<UsageStat> old{{"a", day, 1, 10, 0.5, 3}, {"b", day, 2, 20, 0.25, 3}};
    test::await(store.saveList(AnalyticsService::kUsageKey, old, &UsageStat::toJson));
    QList<RoutingDecision> oldRouting;
    // Ten more than the cap, so the first decision kept is number 10.
    for (int i = 0; i < 5010; ++i) {
        RoutingDecision d;
        d.agentId = "a";
        d.timestamp = day.addSecs(i);
        d.inputTokens = i;
        oldRouting.append(d);
    }
    test::await(store.saveList(AnalyticsService::kRoutingKey, oldRouting, &RoutingDecision::toJson));
    const QString oldUsageText = *storage.getString(AnalyticsService::kUsageKey);

    auto &a = start();
    EXPECT_EQ(a.usage(), old);
    ASSERT_EQ(a.routingDecisions().size(), 5000);
    EXPECT_EQ(a.routingDecisions().front().inputTokens, 10);
    // The removal may still be under way when isLoaded turns true, so it is waited for.
    EXPECT_TRUE(test::spinUntil([&] { return !storage.getString(AnalyticsService::kUsageKey).has_value(); }));
    EXPECT_FALSE(storage.getString(AnalyticsService::kRoutingKey).has_value());
    a.recordRun("c");

    // Puts back exactly the text that was moved before, so the next start meets records its log
    // already holds.
    test::await(storage.setString(AnalyticsService::kUsageKey, oldUsageText));
    service = restarted();
    // a and b from the first move plus the run of c. Five would mean that the list had been added
    // again.
    ASSERT_EQ(service->usage().size(), 3);
    EXPECT_EQ(service->usage()[0], old[0]);
    EXPECT_EQ(service->usage()[1], old[1]);
    EXPECT_EQ(service->usage()[2].agentId, "c");
    EXPECT_TRUE(test::spinUntil([&] { return !storage.getString(AnalyticsService::kUsageKey).has_value(); }));
}

// A user switch wipes the chat database, the logs with it: the next user
// starts empty, and the previous user's records never come back.
TEST_F(AnalyticsTest, AUserSwitchLeavesTheNextUserAnEmptyLog) {
    auto &a = start();
    a.recordMessage("opus-agent", 1000, 500);
    a.recordRoutingDecision("opus-agent", 1, "simple", "x", 1, "r", "y");
    // The records have to be in the file before the wipe, or the test would only show that
    // unwritten records get lost.
    test::await(a.whenWritten());
    service.reset();  // the user's holders are dropped

    // The log lives in the same file as the chats. The service is dropped before the wipe so that
    // it cannot write to the file afterwards, and a is dead from then on.
    ChatDatabase chat(logFile());
    test::await(chat.open());
    ASSERT_TRUE(test::await(chat.wipeForUserSwitch()));

    auto &b = start();
    EXPECT_TRUE(b.usage().isEmpty());
    EXPECT_TRUE(b.routingDecisions().isEmpty());
    EXPECT_EQ(b.totalMessages(), 0);
    b.recordRun("second-user-agent");
    // Reads the file afresh, which shows that the earlier records are gone from disk as well as
    // from the new service's memory.
    const auto next = restarted();
    ASSERT_EQ(next->usage().size(), 1);
    EXPECT_EQ(next->usage()[0].agentId, "second-user-agent");
    chat.closeNow();
}

// A log file that cannot be opened reads as empty; recording still works in
// memory and the old lists are kept where they are.
TEST_F(AnalyticsTest, AnUnopenableLogKeepsTheOldLists) {
    test::await(store.saveList(AnalyticsService::kUsageKey,
                               QList<UsageStat>{{"a", QDateTime(QDate(2026, 12, 1), QTime(0, 0)), 1, 10, 0.5, 3}},
                               &UsageStat::toJson));
    // The log's path is a folder.
    QDir().mkpath(logFile(7));
    AnalyticsService a(storage, logFile(7), clock, agents, nullptr, nullptr);
    // isLoaded has to turn true even though the open fails, or a caller waiting for it would wait
    // for good.
    ASSERT_TRUE(test::spinUntil([&] { return a.isLoaded(); }));
    EXPECT_TRUE(a.usage().isEmpty());
    a.recordRun("x");
    EXPECT_EQ(a.totalMessages(), 1);
    test::await(a.whenWritten());
    // The list was not taken into a log, so this is its only copy and removing it would lose the
    // history.
    EXPECT_TRUE(storage.getString(AnalyticsService::kUsageKey).has_value());
}

} // namespace analytics_service_test
