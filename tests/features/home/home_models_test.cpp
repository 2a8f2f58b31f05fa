/*
 * Exercises the models behind the home screen through the container's providers and checks the
 * rows, texts and signals they publish. The fixture supplies an AppState whose clock stands at a
 * set morning; a test builds one or both models on its container, changes a notifier, an event bus
 * or a setting, and reads the outcome through column(). Models and test share that container, so
 * what goes in through state.read() is what the models show. Where a change lands later,
 * spinUntil() waits for it before anything is compared. Two tests look beyond values: one at a
 * store that refuses writes, one at which rows signal.
 */
#include "core/navigation/message_bar.h"
#include "core/storage/local_storage_service.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/automation/services/schedule_run_stream.h"
#include "features/briefings/services/briefing_sources.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/home/repositories/dashboard_layout_repository.h"
#include "features/home/services/dashboard_widget_registry.h"
#include "features/home/viewmodels/dashboard_layout_notifier.h"
#include "features/home/viewmodels/dashboard_widgets_model.h"
#include "features/home/viewmodels/home_screen_model.h"
#include "features/workspace/services/current_user.h"

#include "features/agents/app_state.h"
#include "support/refused_writes.h"
#include "support/row_signal_recorder.h"
#include "support/temp_home.h"

#include <QSignalSpy>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace home_models_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Dereferences without a check, so the model passed in must exist.
MapListModel &list(MapListModel *model) { return *model; }

// Collects one role from each row, in row order. Values go through toString(), so a flag comes
// back as "true" or "false", and an empty value still takes up a place in the list, which keeps
// the indexes equal to the row numbers.
QStringList column(MapListModel *model, const char *role) {
    QStringList out;
    for (const auto &row : model->rows()) out << row.value(QString::fromLatin1(role)).toString();
    return out;
}

// Holds the whole application state for one test. The registry override is handed over while
// AppState is being constructed and the clock is set right after, so a model built in a test body
// finds both in place.
class HomeModelsTest : public TempHomeTest {
protected:
    HomeModelsTest() : state([](Container &c) { dashboardWidgetRegistryOverride(c); }) {
        state.clock->set(QDateTime(QDate(2026, 12, 14), QTime(9, 5)));
    }
    // Creates by name first and then updates, since onboarding state and title are set on the
    // created record. Both steps are awaited, so the agent is stored on return. Names may repeat;
    // tests tell such agents apart by the returned id.
    Agent addAgent(const QString &name, bool onboarded = true, const QString &title = {}) {
        auto &agents = state.read(agentListProvider);
        Agent a = await(agents.createAgent(name));
        a.onboardingComplete = onboarded;
        a.title = title;
        await(agents.updateAgent(a));
        return a;
    }
    // Only the id and the tool vary. The id is what resolve() takes later, and the agent name
    // "Nova" is what the approval titles begin with.
    PendingToolApproval approval(const QString &id, const QString &tool) {
        return {id, QStringLiteral("agent-1"), QStringLiteral("Nova"), tool, QStringLiteral("{}")};
    }

    AppState state;
};

} // namespace

TEST_F(HomeModelsTest, TheHeroGreetsByTheClockAndCountsPendingApprovals) {
    // Spaces around the name and a second word are deliberate: firstName() has to come out as the
    // trimmed first word alone.
    ASSERT_TRUE(await(state.preferences().setString(kUserNamePreference, "  Ada Lovelace ")));
    HomeScreenModel home(state.container);
    EXPECT_EQ(home.greeting(), "Good morning");
    EXPECT_EQ(home.firstName(), "Ada");
    EXPECT_EQ(home.pendingCount(), 0);
    EXPECT_EQ(home.accentText(), "a quiet morning.");

    // New approvals show at once; the time only at the next rebuild.
    auto &bus = state.read(approvalEventBusProvider);
    // Moving the clock signals nothing by itself. The greeting is refreshed here as a side effect
    // of the approvals added next, which is why it jumps from morning to night without a call to
    // refreshHero().
    state.clock->set(QDateTime(QDate(2026, 12, 14), QTime(22, 0)));
    bus.add(approval("t1", "gmail_send_draft"));
    bus.add(approval("t2", "calculator"));
    EXPECT_EQ(home.pendingCount(), 2);
    EXPECT_EQ(home.accentText(), "two things need you.");
    EXPECT_EQ(home.greeting(), "Late night");  // read again with the new count
    bus.resolve("t1");
    EXPECT_EQ(home.pendingCount(), 1);
    EXPECT_EQ(home.checkInText(), "One quick decision waiting. Two minutes if you take the easy path.");

    // No approval changes this time, so refreshHero() is what makes the model read the clock
    // again. The hour 22 gave "Late night", the hour 3 gives "Still up".
    state.clock->set(QDateTime(QDate(2026, 12, 14), QTime(3, 0)));
    home.refreshHero();
    EXPECT_EQ(home.greeting(), "Still up");
}

TEST_F(HomeModelsTest, RowsPairHalfWidgetsFrom600) {
    addAgent("Nova");
    HomeScreenModel home(state.container);
    auto firsts = [&] { return column(home.rows(), "firstId"); };
    auto seconds = [&] { return column(home.rows(), "secondId"); };
    // The ten widgets shown with one to a row, in layout order. The wide layout below must keep
    // this order and only fold neighbours together.
    const QStringList solo = {"brief",        "approval-queue", "spend-alerts", "action-items", "pinned-agents",
                              "quick-talk",   "inbox-triage",   "upcoming",     "activity-feed", "cascade-savings"};
    // 599 is the last whole width below the limit and 0 the smallest; both must leave the second
    // place of the rows empty.
    for (double width : {0.0, 599.0}) {
        home.setWindowWidth(width);
        EXPECT_EQ(firsts(), solo) << width;
        EXPECT_EQ(seconds().join(""), "") << width;
    }
    // Ten widgets now fill nine rows: pinned-agents moves up beside action-items in row 3.
    // quick-talk stays alone, because the widget after it, inbox-triage, does not pair with it.
    for (double width : {600.0, 800.0}) {
        home.setWindowWidth(width);
        EXPECT_EQ(firsts(), (QStringList{"brief", "approval-queue", "spend-alerts", "action-items", "quick-talk",
                                         "inbox-triage", "upcoming", "activity-feed", "cascade-savings"}))
            << width;
        EXPECT_EQ(seconds()[3], "pinned-agents");
        EXPECT_TRUE(column(home.rows(), "secondView")[3].endsWith("PinnedAgentsWidget.qml"));
    }
    // A hidden widget does not separate its neighbours.
    await(state.read(dashboardLayoutProvider).setVisibility("pinned-agents", false));
    // With pinned-agents gone, action-items and quick-talk become neighbours and share row 3, so
    // pairing works on the visible widgets and not on fixed positions.
    EXPECT_EQ(seconds()[3], "quick-talk");
    EXPECT_FALSE(home.allHidden());

    // Every widget hidden.
    const DashboardWidgetRegistry registry = buildDashboardRegistry();
    // Takes the ids from a freshly built registry, so a widget added there is hidden too. Each
    // change is awaited before the next one starts.
    for (const auto &spec : registry.specs()) await(state.read(dashboardLayoutProvider).setVisibility(spec.id, false));
    EXPECT_TRUE(home.allHidden());
    EXPECT_EQ(list(home.rows()).count(), 0);
    // Hiding empties the dashboard rows but not the entries: the hidden widgets must stay listed,
    // or there would be no line left to show them again.
    EXPECT_EQ(list(home.entries()).count(), 12);
}

TEST_F(HomeModelsTest, ALayoutChangeTheStoreRefusesGoesBackAndTheScreenSaysSo) {
    HomeScreenModel home(state.container);
    auto &layout = state.read(dashboardLayoutProvider);
    auto &messages = state.read(messageBarProvider);
    // Both lambdas read the model anew at each call, so the copies taken below stay as the
    // reference for the state before any change.
    auto ids = [&] { return column(home.entries(), "widgetId"); };
    auto shown = [&] { return column(home.entries(), "shown"); };
    const DashboardLayout before = layout.state();
    const QStringList idsBefore = ids(), shownBefore = shown();
    ASSERT_TRUE(refuseWrites(state.preferences().filePath(), DashboardLayoutRepository::kStorageKey));

    // The notifier: shown at once, then the previous layout back, both signalled.
    QSignalSpy changes(&layout, &DashboardLayoutNotifier::changed);
    // Awaiting the notifier yields false for a refused write. Two signals are expected: the first
    // for the hidden widget, the second for the layout put back.
    EXPECT_FALSE(await(layout.setVisibility("brief", false)));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(layout.state(), before);

    // The screen: each of its three changes says it was not saved.
    const QString notSaved = QStringLiteral("Dashboard layout not saved.");
    // These calls on the screen model hand back nothing to await, so the message is the only sign
    // that the refused write has come to its end.
    const std::vector<std::function<void()>> changesOnScreen = {
        [&] { home.setVisibility("brief", false); },
        [&] { home.reorder(0, 2); },
        [&] { home.resetToDefault(); },
    };
    for (size_t i = 0; i < changesOnScreen.size(); ++i) {
        // Clears the text left by the round before. All three rounds expect the same message, so
        // without this the wait would end at once and check the rows too early.
        messages.show(QString());
        changesOnScreen[i]();
        ASSERT_TRUE(spinUntil([&] { return messages.lastMessage() == notSaved; })) << i;
        EXPECT_EQ(ids(), idsBefore) << i;
        EXPECT_EQ(shown(), shownBefore) << i;
    }
    EXPECT_FALSE(state.preferences().getString(DashboardLayoutRepository::kStorageKey));

    // The counterpart: once writes succeed again, the same change must stay and the message must
    // stay empty.
    ASSERT_TRUE(allowWrites(state.preferences().filePath()));
    messages.show(QString());
    home.setVisibility("brief", false);
    // The screen's change is not awaited, so the stored key serves as the signal that saving is
    // done. It had no value up to here, as checked above.
    ASSERT_TRUE(spinUntil([&] { return state.preferences().getString(DashboardLayoutRepository::kStorageKey).has_value(); }));
    // The index from the old id list still fits, because hiding a widget changes its flag and not
    // its place.
    EXPECT_EQ(shown().at(idsBefore.indexOf("brief")), "false");
    EXPECT_EQ(messages.lastMessage(), QString());
}

TEST_F(HomeModelsTest, WithoutAgentsTheScreenInvitesToCreateOne) {
    HomeScreenModel home(state.container);
    // hasAgents() being false means something only after loading has ended; before that it could
    // just mean that nothing has been read yet.
    ASSERT_TRUE(spinUntil([&] { return !home.agentsLoading(); }));
    EXPECT_FALSE(home.hasAgents());
    addAgent("Nova");
    ASSERT_TRUE(spinUntil([&] { return home.hasAgents(); }));
}

TEST_F(HomeModelsTest, ApprovalsBriefAndActionItems) {
    DashboardWidgetsModel dash(state.container);
    auto &bus = state.read(approvalEventBusProvider);
    // The three tools cover both title forms. "outlook_move_to_folder" turns its prefix into "via
    // Outlook" and the rest into words, while "calculator" has no prefix and gets no "via". The
    // titles keep the order of arrival.
    bus.add(approval("t1", "outlook_move_to_folder"));
    bus.add(approval("t2", "calculator"));
    bus.add(approval("t3", "gmail_send_draft"));
    EXPECT_EQ(column(dash.approvals(), "title"),
              (QStringList{"Nova → Move to folder via Outlook", "Nova → Calculator", "Nova → Send draft via Gmail"}));

    EXPECT_EQ(dash.briefLabel(), "Today's brief");
    EXPECT_EQ(dash.briefText(),
              "Get a summary of today's calendar, priority email and agent activity. Tap to generate.");
    Brief brief;
    brief.kind = BriefKind::evening;
    brief.narrative = "A calm day.";
    // Five items against a list that shows two: the remainder text must read "+3 more". Cut to two
    // items below, the remainder is 0 and the text is empty rather than "+0 more".
    for (int i = 1; i <= 5; ++i) brief.items.append({{}, QStringLiteral("Item %1").arg(i), {}, {}, {}});
    state.read(briefingNotifierProvider).setCurrent(brief);
    EXPECT_EQ(dash.briefLabel(), "Evening recap");
    EXPECT_EQ(column(dash.briefItems(), "title"), (QStringList{"Item 1", "Item 2"}));
    EXPECT_EQ(dash.briefMore(), "+3 more");
    brief.items.resize(2);
    state.read(briefingNotifierProvider).setCurrent(brief);
    EXPECT_EQ(dash.briefMore(), "");
    // While a new brief loads, the label falls back to the daytime wording even though an evening
    // brief was set before.
    state.read(briefingNotifierProvider).setLoading();
    EXPECT_EQ(dash.briefLabel(), "Today's brief");

    // Completed and dismissed items never count, even the newest.
    const QDateTime now = state.clock->now();
    auto item = [&](const char *text, qint64 secondsAgo) {
        ActionItem i;
        i.text = QString::fromUtf8(text);
        i.source = ActionItemSource::email;
        i.sourceLabel = "Email from Sam";
        i.extractedAt = now.addSecs(-secondsAgo);
        return i;
    };
    ActionItem done = item("done", 1);
    done.completedAt = now;
    ActionItem dismissed = item("dismissed", 2);
    dismissed.dismissed = true;
    // The ages are chosen to show rounding down and order: 90 s gives "1m", 25 h gives "1d", 4000
    // s gives "1h". The oldest stands in the middle and stays there, so the list keeps the given
    // order and does not sort by age.
    QList<ActionItem> items = {done, dismissed, item("a", 90), item("b", 25 * 3600), item("c", 4000)};
    state.read(tasksProvider).setItems(items);
    EXPECT_EQ(dash.openActionCount(), 3);
    EXPECT_EQ(column(dash.actionItems(), "text"), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(column(dash.actionItems(), "age"), (QStringList{"1m", "1d", "1h"}));
    // A fourth open item raises the count to 4 while the list stays at three rows, so the count
    // must not be taken from the list's length.
    items.append(item("d", 10));
    state.read(tasksProvider).setItems(items);
    EXPECT_EQ(dash.openActionCount(), 4);
    EXPECT_EQ(list(dash.actionItems()).count(), 3);
}

TEST_F(HomeModelsTest, InboxUpcomingAndStats) {
    DashboardWidgetsModel dash(state.container);
    EXPECT_FALSE(dash.inboxHasBatch());
    TriageBatch batch;
    batch.generatedAt = state.clock->now().addSecs(-3 * 3600);
    state.read(inboxTriageProvider).setBatch(batch);
    EXPECT_FALSE(dash.inboxHasBatch());  // a run with no mail: the empty card
    // Newsletter and spam alone still read as "Inbox zero", yet the batch counts as present
    // because it holds mail.
    batch.emails = {{"1", "s", TriageCategory::newsletter, false}, {"2", "s", TriageCategory::spam, false}};
    state.read(inboxTriageProvider).setBatch(batch);
    EXPECT_TRUE(dash.inboxHasBatch());
    EXPECT_EQ(dash.inboxSummary(), "Inbox zero");
    EXPECT_EQ(dash.inboxLastRun(), "Last run 3h ago");

    QList<Schedule> schedules;
    for (int i = 0; i < 7; ++i) {
        Schedule s;
        s.id = QString::number(i);
        s.name = QStringLiteral("S%1").arg(i);
        s.expression = "15m";
        s.type = ScheduleType::interval;
        s.enabled = i != 0;  // the soonest is off
        // Fire times run against the insertion order: S0 is due in 10 minutes, S6 in 4. The
        // expected S6, S5, S4 therefore shows sorting by time and a cut after three.
        s.nextFireAt = state.clock->now().addSecs(60 * (10 - i));
        schedules.append(s);
    }
    state.read(scheduleListProvider).setSchedules(schedules);
    EXPECT_EQ(column(dash.upcoming(), "name"), (QStringList{"S6", "S5", "S4"}));
    EXPECT_EQ(column(dash.upcoming(), "frequency"), (QStringList{"every 15m", "every 15m", "every 15m"}));
    EXPECT_EQ(dash.scheduleCount(), 5);

    auto &analytics = state.read(analyticsServiceProvider);
    // Recording starts only after the service has loaded, and the zero figures below are its
    // loaded state, not a placeholder from before.
    ASSERT_TRUE(spinUntil([&] { return analytics.isLoaded(); }));
    EXPECT_EQ(dash.spendText(), "$0.00");
    EXPECT_FALSE(dash.hasRouting());
    EXPECT_EQ(dash.savingsText(), "$0.00");
    EXPECT_EQ(list(dash.tierSegments()).count(), 0);
    for (int i = 0; i < 6; ++i)
        analytics.recordRoutingDecision("a", 1000, "simple", "claude-opus-4-7", 200, "heuristic", "claude-haiku-4-5");
    // Here both model names are the same, so these four turns count towards the total but not as
    // rerouted: 6 of 10. The tier comes from the last argument, which gives 60% Haiku and 40%
    // Sonnet and no Opus entry.
    for (int i = 0; i < 4; ++i)
        analytics.recordRoutingDecision("a", 1000, "coding", "claude-sonnet-4-6", 200, "heuristic",
                                        "claude-sonnet-4-6");
    EXPECT_TRUE(dash.hasRouting());
    EXPECT_EQ(column(dash.tierLegend(), "text"), (QStringList{"Haiku · 60%", "Sonnet · 40%"}));
    EXPECT_EQ(column(dash.tierSegments(), "tier"), (QStringList{"haiku", "sonnet"}));
    EXPECT_TRUE(dash.savingsNote().endsWith("% off this month — 6 of 10 turns rerouted")) << dash.savingsNote().toStdString();
    // The ten routing decisions above are not messages; this single call is what brings the count
    // to 1.
    analytics.recordMessage("a", 1000, 500);
    EXPECT_EQ(dash.messagesText(), "1");
}

TEST_F(HomeModelsTest, ActivityNamesAgentsAndQuickTalkFallsBack) {
    // Two agents share a name and differ in title and onboarding, so only the ids can show which
    // one is selected.
    const Agent writer = addAgent("Writer", true, "Copy");
    const Agent writer2 = addAgent("Writer", false);
    const Agent lead = addAgent("Lead", true);
    DashboardWidgetsModel dash(state.container);
    ASSERT_TRUE(spinUntil([&] { return dash.agentTotal() == 3; }));
    EXPECT_EQ(column(dash.quickTalkAgents(), "text"), (QStringList{"Writer — Copy", "Lead"}));
    EXPECT_EQ(dash.selectedAgentId(), writer.id);
    dash.setSelectedAgentId(writer2.id);  // not onboarded: not offered
    EXPECT_EQ(dash.selectedAgentId(), writer.id);
    dash.setSelectedAgentId(lead.id);
    EXPECT_EQ(dash.selectedAgentId(), lead.id);
    // Undoing the onboarding of the selected agent takes it out of the offer. The selection must
    // then fall back to the first one still offered instead of keeping an id that is not in the
    // list.
    Agent paused = lead;
    paused.onboardingComplete = false;
    await(state.read(agentListProvider).updateAgent(paused));
    ASSERT_TRUE(spinUntil([&] { return list(dash.quickTalkAgents()).count() == 1; }));
    EXPECT_EQ(dash.selectedAgentId(), writer.id);

    auto &bus = state.read(delegationEventBusProvider);
    // The result is dropped on purpose: the read makes sure the provider is there before the first
    // event is fired.
    state.read(recentDelegationEventsProvider);
    auto fire = [&](const QString &from, const QString &to, DelegationStatus status) {
        bus.fire({QUuid::createUuid().toString(), from, to, "Draft the memo", state.clock->now().addSecs(-42), status});
    };
    fire(writer.id, writer2.id, DelegationStatus::completed);
    // The id "gone" belongs to no agent, hence "Unknown agent". Both events carry the same time,
    // 42 s back, so the later one standing first shows that the newest arrival leads.
    fire(lead.id, "gone", DelegationStatus::rejected);
    ASSERT_TRUE(spinUntil([&] { return list(dash.activity()).count() == 2; }));
    EXPECT_EQ(column(dash.activity(), "headline"),
              (QStringList{"Unknown agent declined work from Lead", "Writer finished a task"}));
    EXPECT_EQ(column(dash.activity(), "age"), (QStringList{"42s", "42s"}));
}

// A change to one record signals only its own rows: the other rows of every
// list keep their delegates (a widget's rows, the loaded widgets of the
// dashboard's rows, the customise sheet's lines).
TEST_F(HomeModelsTest, AChangeToOneRecordSignalsOnlyItsRows) {
    const Agent nova = addAgent("Nova");
    const Agent atlas = addAgent("Atlas", true, "Analyst");
    HomeScreenModel home(state.container);
    DashboardWidgetsModel dash(state.container);
    // Waits for the agents first, so that their late arrival is not recorded as a row signal of
    // the first step.
    ASSERT_TRUE(spinUntil([&] { return dash.agentTotal() == 2; }));
    home.setWindowWidth(800);
    auto &bus = state.read(approvalEventBusProvider);
    for (const char *id : {"t1", "t2", "t3"}) bus.add(approval(id, "calculator"));
    auto &layout = state.read(dashboardLayoutProvider);

    // Each list named signals just that; every other list stays silent.
    const RowSignalStep steps[] = {
        {"an approval resolved", [&] { bus.resolve("t2"); },
         [&] { return list(dash.approvals()).count() == 2; }, {{dash.approvals(), {"remove 1-1"}}}},
        {"an agent renamed",
         [&] {
             // Title and onboarding repeat what Atlas already has; only the name differs. So the
             // pinned row reports just "name", and the quick-talk row just "text", which is put
             // together from name and title.
             Agent renamed = atlas;
             renamed.name = "Atlas Prime";
             renamed.onboardingComplete = true;
             renamed.title = "Analyst";
             await(state.read(agentListProvider).updateAgent(renamed));
         },
         [&] { return column(dash.pinnedAgents(), "name").contains("Atlas Prime"); },
         {{dash.pinnedAgents(), {"change 1 name"}}, {dash.quickTalkAgents(), {"change 1 text"}}}},
        {"a widget hidden", [&] { await(layout.setVisibility("spend-alerts", false)); },
         [&] { return !column(home.rows(), "firstId").contains("spend-alerts"); },
         {{home.entries(), {"change 2 shown"}}, {home.rows(), {"remove 2-2"}}}},
        {"a widget moved", [&] { await(layout.reorder(0, 2)); },
         [&] { return column(home.entries(), "widgetId").indexOf("brief") == 1; },
         {{home.entries(), {"move 1>0"}}, {home.rows(), {"move 1>0"}}}},
    };
    // Includes lists that no step touches, such as the tasks and the tier lists, so a needless
    // reset there is noticed as well.
    QList<const QAbstractItemModel *> lists = {dash.briefItems(), dash.approvals(),   dash.spendAlerts(), dash.actionItems(),
                                   dash.pinnedAgents(), dash.quickTalkAgents(), dash.upcoming(), dash.activity(),
                                   dash.tasks(),       dash.tierSegments(), dash.tierLegend(), home.rows(),
                                   home.entries()};
    // The steps run on one state and build on each other: the move starts with spend-alerts
    // already hidden. reorder(0, 2) counts its target before the widget is taken out, so brief
    // lands at 1, which is the same as row 1 moving to 0.
    expectRowSignals(lists, steps);
    EXPECT_EQ(column(dash.pinnedAgents(), "id"), (QStringList{nova.id, atlas.id}));
}

} // namespace home_models_test
