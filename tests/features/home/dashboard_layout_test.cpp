#include "core/storage/local_storage_service.h"
#include "features/home/repositories/dashboard_layout_repository.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/home/viewmodels/dashboard_layout_notifier.h"

#include "features/agents/app_state.h"
#include "support/temp_home.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace dashboard_layout_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

const QString kKey = QStringLiteral("dashboard.layout.v1");

// "id" for a shown entry, "-id" for a hidden one.
QStringList describe(const DashboardLayout &layout) {
    QStringList out;
    for (const auto &e : layout.entries()) out << (e.visible ? e.id : QStringLiteral("-") + e.id);
    return out;
}

const QStringList kDefault = {"brief",         "approval-queue", "spend-alerts",       "action-items",
                              "pinned-agents", "quick-talk",     "inbox-triage",       "upcoming",
                              "activity-feed", "-tasks-in-progress", "-mini-stats",    "cascade-savings"};

class DashboardLayoutTest : public TempHomeTest {
protected:
    // A container as start-up makes it, over the preferences of this test's home.
    std::unique_ptr<AppState> start(bool withRegistry = true) {
        return std::make_unique<AppState>([withRegistry](Container &c) {
            if (withRegistry) dashboardWidgetRegistryOverride(c);
        });
    }
    void store(AppState &state, const QString &text) { ASSERT_TRUE(await(state.preferences().setString(kKey, text))); }
    std::optional<QString> stored(AppState &state) { return state.preferences().getString(kKey); }
};

} // namespace

TEST(DashboardRegistry, TwelveWidgetsInOrderWithTheirWidthsAndDefaults) {
    const auto registry = buildDashboardRegistry();
    EXPECT_EQ(describe(registry.defaultLayout()), kDefault);
    QStringList halves;
    for (const auto &spec : registry.specs())
        if (spec.width == DashboardWidgetWidth::half) halves << spec.id;
    EXPECT_EQ(halves, (QStringList{"action-items", "pinned-agents", "quick-talk", "cascade-savings"}));
    ASSERT_TRUE(registry.byId("mini-stats"));
    EXPECT_EQ(registry.byId("mini-stats")->title, "Spend / Messages / Schedules");
    EXPECT_EQ(registry.byId("tasks-in-progress")->title, "Work in progress");
    EXPECT_EQ(registry.byId("nope"), nullptr);
}

TEST_F(DashboardLayoutTest, StoredValuesLoadAndReconcileWithTheRegistry) {
    struct Case {
        const char *name;
        std::optional<QString> stored;
        QStringList expected;
    };
    QStringList quickFirst = {"-quick-talk", "brief"};
    for (const auto &id : kDefault)
        if (id != "quick-talk" && id != "brief") quickFirst << id;
    QStringList withoutBrief = kDefault;
    withoutBrief.removeAll("brief");
    const Case cases[] = {
        {"nothing stored", std::nullopt, kDefault},
        {"empty text", QString(), kDefault},
        {"empty array", "[]", kDefault},
        {"saved order first, the rest after",
         R"([{"id":"quick-talk","visible":false},{"id":"brief","visible":true}])", quickFirst},
        {"unregistered id dropped, absent visible shown",
         R"([{"id":"retired-widget","visible":true},{"id":"brief"}])", kDefault},
        {"null visible reads as shown", R"([{"id":"mini-stats","visible":null}])",
         QStringList{"mini-stats"} + QStringList(kDefault).filter(QRegularExpression("^(?!-mini-stats$)"))},
        {"a number among objects is skipped", R"([7,{"id":"brief","visible":false}])",
         QStringList{"-brief"} + withoutBrief},
        {"a numeric id spoils the whole value", R"([{"id":3,"visible":true},{"id":"brief","visible":false}])",
         kDefault},
        {"a textual visible spoils the whole value", R"([{"id":"brief","visible":"false"}])", kDefault},
        {"an object, not an array", R"({"id":"brief","visible":false})", kDefault},
        {"not JSON", "[{", kDefault},
        {"a repeated id keeps its first place",
         R"([{"id":"upcoming","visible":false},{"id":"brief"},{"id":"upcoming","visible":true}])",
         QStringList{"-upcoming", "brief"} + QStringList(withoutBrief).filter(QRegularExpression("^(?!upcoming$)"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto setup = start();
            if (c.stored) store(*setup, *c.stored);
            else await(setup->preferences().remove(kKey));
        }
        auto state = start();
        const auto &notifier = state->read(dashboardLayoutProvider);
        EXPECT_EQ(describe(notifier.state()), c.expected);
        // Reading never writes: what was stored stays until the next change.
        EXPECT_EQ(stored(*state), c.stored ? std::optional<QString>(*c.stored) : std::nullopt);
    }
}

TEST(DashboardLayoutReorder, TargetsAfterTheEntryCountItStillInPlace) {
    const DashboardLayout abcd({{"A", true}, {"B", true}, {"C", true}, {"D", true}});
    struct Case {
        int from, to;
        QStringList expected;
    };
    const Case cases[] = {
        {0, 2, {"B", "A", "C", "D"}},   // dropped below the second row: it is second
        {0, 3, {"B", "C", "A", "D"}},   // below the third: third
        {3, 0, {"D", "A", "B", "C"}},
        {2, 0, {"C", "A", "B", "D"}},
        {1, 1, {"A", "B", "C", "D"}},
        {1, 2, {"A", "B", "C", "D"}},   // just below itself: where it was
        {0, 4, {"B", "C", "D", "A"}},   // to the end
        {0, 99, {"B", "C", "D", "A"}},  // clamped
        {2, -5, {"C", "A", "B", "D"}},  // clamped
        {4, 0, {"A", "B", "C", "D"}},   // no such entry
        {-1, 0, {"A", "B", "C", "D"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.from).arg(c.to).toStdString());
        EXPECT_EQ(describe(abcd.reorder(c.from, c.to)), c.expected);
    }
    EXPECT_EQ(describe(abcd), (QStringList{"A", "B", "C", "D"}));  // never changed in place
}

TEST_F(DashboardLayoutTest, EveryChangeIsStoredAndReadAfterARestart) {
    {
        auto state = start();
        auto &notifier = state->read(dashboardLayoutProvider);
        int changes = 0;
        QObject::connect(&notifier, &DashboardLayoutNotifier::changed, [&] { ++changes; });
        EXPECT_TRUE(await(notifier.reorder(0, 3)));  // brief below spend-alerts
        EXPECT_TRUE(await(notifier.setVisibility("mini-stats", true)));
        EXPECT_TRUE(await(notifier.setVisibility("brief", false)));
        EXPECT_EQ(changes, 3);
        const QString text = *stored(*state);
        EXPECT_TRUE(text.startsWith(
            R"([{"id":"approval-queue","visible":true},{"id":"spend-alerts","visible":true},{"id":"brief","visible":false},)"))
            << text.toStdString();
    }
    auto state = start();
    auto &notifier = state->read(dashboardLayoutProvider);
    QStringList expected = {"approval-queue", "spend-alerts", "-brief"};
    for (const auto &id : kDefault)
        if (id != "brief" && id != "approval-queue" && id != "spend-alerts")
            expected << (id == "-mini-stats" ? QStringLiteral("mini-stats") : id);
    EXPECT_EQ(describe(notifier.state()), expected);

    // Turning a switch off and on again leaves the entry in its place.
    EXPECT_TRUE(await(notifier.setVisibility("upcoming", false)));
    EXPECT_TRUE(await(notifier.setVisibility("upcoming", true)));
    EXPECT_EQ(describe(notifier.state()), expected);

    // Reset restores registry order and default visibility, and stores it.
    EXPECT_TRUE(await(notifier.resetToDefault()));
    EXPECT_EQ(describe(notifier.state()), kDefault);
    EXPECT_EQ(*stored(*state), buildDashboardRegistry().defaultLayout().toJsonText());
}

TEST_F(DashboardLayoutTest, ChangesThatChangeNothingAreStillWritten) {
    auto state = start();
    auto &notifier = state->read(dashboardLayoutProvider);
    int changes = 0;
    QObject::connect(&notifier, &DashboardLayoutNotifier::changed, [&] { ++changes; });
    ASSERT_FALSE(stored(*state));
    EXPECT_TRUE(await(notifier.reorder(12, 0)));
    EXPECT_EQ(*stored(*state), buildDashboardRegistry().defaultLayout().toJsonText());
    ASSERT_TRUE(await(state->preferences().remove(kKey)));
    EXPECT_TRUE(await(notifier.setVisibility("no-such-widget", false)));
    EXPECT_EQ(*stored(*state), buildDashboardRegistry().defaultLayout().toJsonText());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(describe(notifier.state()), kDefault);
}

TEST(DashboardLayoutJson, TheStoredTextIsCompactWithIdBeforeVisible) {
    const DashboardLayout layout({{"brief", true}, {"approval-queue", false}});
    EXPECT_EQ(layout.toJsonText(), R"([{"id":"brief","visible":true},{"id":"approval-queue","visible":false}])");
}

TEST_F(DashboardLayoutTest, WithoutTheRegistryOverrideTheDashboardIsEmpty) {
    auto state = start(false);
    store(*state, R"([{"id":"brief","visible":true}])");
    EXPECT_TRUE(state->read(dashboardWidgetRegistryProvider).isEmpty());
    EXPECT_TRUE(state->read(dashboardLayoutProvider).state().isEmpty());
}

} // namespace dashboard_layout_test
