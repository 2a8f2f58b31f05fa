/*
 * Tests the memory screen's model against a local backend, with real agents, chats and device
 * storage behind it. The session helper points the compute client at that same server and opens
 * the chat database; a test then signs in, stores agents and builds the model. Building the model
 * also starts the legacy migration, so agents have to be in place first, and tests wait on the
 * migration's result where it matters. Results arrive asynchronously, so the tests poll the
 * model's state strings and list sizes, and read notices through a spy on the message bar.
 */
#include "features/memory/viewmodels/memory_screen_model.h"

#include "core/navigation/message_bar.h"
#include "core/network/fast_api_client.h"
#include "core/storage/chat_database.h"
#include "features/agents/backend_session.h"
#include "features/agents/repositories/agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/memory_migration_service.h"
#include "features/memory/services/memory_migration_trigger.h"
#include "features/skills/services/episodic_skill_service.h"
#include "support/backend_fixture.h"
#include "support/row_signal_recorder.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace memory_screen_model_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The app's state over the local backend, which also answers as the compute
// backend; a chat database in the session's home.
struct ComputeSession : BackendSession {
    // The client factory keeps a reference to `server`, so the server must outlive the session.
    // The override has to be in place before anything reads the client provider, or requests would
    // go through the client built without it.
    explicit ComputeSession(LocalBackend &server) : BackendSession(server) {
        state.container.overrideWith(fastApiClientProvider, [&server](Ref &ref) {
            return std::make_unique<FastApiClient>(server.url(), ref.read(supabaseAuthProvider));
        });
        await(state.read(chatDatabaseProvider).open());
    }
    // Saves the agents straight to the store and reloads the list from there. The wait compares
    // only the number of agents, so swapping in a different list of the same size could return
    // before the reload ends. A failed ASSERT leaves just this helper, which is why callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void setAgents(const QList<Agent> &agents) {
        await(state.store().saveList(MockAgentRepository::kStorageKey, agents, &Agent::toJson));
        auto &list = state.read(agentListProvider);
        list.refresh();
        ASSERT_TRUE(spinUntil([&] { return list.state().hasValue() && list.state().value()->size() == agents.size(); }));
    }
    // The message id is built from agent and minute, such as "a-1", so a minute may be used only
    // once per agent. It must also lie between 0 and 59 to give a valid time, and it sets the
    // order of the turns.
    void say(const QString &agentId, MessageRole role, const QString &content, int minute) {
        const QString sessionId = await(state.read(chatRepositoryProvider).getOrCreateSession(agentId)).id;
        Message m;
        m.id = QStringLiteral("%1-%2").arg(agentId).arg(minute);
        m.role = role;
        m.content = content;
        m.timestamp = QDateTime(QDate(2026, 12, 1), QTime(8, minute), Qt::UTC);
        await(state.read(chatDatabaseProvider).appendMessage(sessionId, m));
    }
};

class MemoryScreenModelTest : public LocalBackendSuite {};

QStringList factContents(MemoryScreenModel &model) {
    QStringList out;
    for (const QVariantMap &f : model.facts()->rows()) out << f.value("content").toString();
    return out;
}

// The conclusions of one shown section of the user model; none when hidden.
MapListModel *sectionItems(MemoryScreenModel &model, const QString &key) {
    // The pointer returned is the section's own model, not a copy, so later changes to that
    // section show through it.
    for (const MemoryModelSection &s : model.modelSections()->rows())
        if (s.key == key) return s.items;
    return nullptr;
}

} // namespace

TEST_F(MemoryScreenModelTest, RefreshSendsEveryAgentsRecentTurnsAndSaysHowMany) {
    ComputeSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    const QDateTime created(QDate(2026, 1, 1), QTime(9, 0));
    ASSERT_NO_FATAL_FAILURE(s.setAgents({Agent("a", "Ada", created), Agent("b", "Bo", created)}));
    MemoryScreenModel model(s.state.container);
    QSignalSpy notices(&s.state.read(messageBarProvider), &MessageBar::messageRequested);

    // No chats yet: the backend declines, and its reason is the notice.
    model.refreshModel();
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    // Taking the notice out empties the spy, so the next wait can end only on a new notice.
    EXPECT_EQ(notices.takeFirst().first().toString(), "No recent turns to learn from.");
    // The refreshing flag must be down by the time the notice arrives, even when the backend
    // declines; otherwise the next refresh would be ignored.
    EXPECT_FALSE(model.userModelRefreshing());

    // Seven turns across both chats.
    s.say("a", MessageRole::user, "I prefer short answers", 1);
    // Agent turns count too: three turns in Ada's chat and four in Bo's make the seven named in
    // the notice.
    s.say("a", MessageRole::agent, "Noted, I will keep it brief", 2);
    s.say("a", MessageRole::user, "I work mornings mostly", 3);
    s.say("b", MessageRole::user, "I like hiking on weekends", 4);
    s.say("b", MessageRole::agent, "Hiking sounds great", 5);
    s.say("b", MessageRole::user, "Please write in British English", 6);
    s.say("b", MessageRole::agent, "Will do", 7);
    model.refreshModel();
    model.refreshModel();  // a second tap while the first runs does nothing
    // Checked without running the event loop, so the flag has to be raised inside the call itself.
    // That is also what lets the second tap see a refresh in progress.
    EXPECT_TRUE(model.userModelRefreshing());
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.takeFirst().first().toString(), "Model refreshed from 7 recent turns.");
    // Either state ends the load, since this test is about the turns sent and not about what is
    // concluded from them.
    ASSERT_TRUE(spinUntil([&] { return model.modelState() == "ready" || model.modelState() == "noConclusions"; }))
        << model.modelState().toStdString();
    // Gives a notice from the second tap time to arrive; without this the empty check could pass
    // too early.
    drainEvents();
    EXPECT_TRUE(notices.isEmpty());

    // Paused, the refresh does nothing.
    model.setUserModelPaused(true);
    model.refreshModel();
    // With no refresh started, the flag stays down right after the call, where the unpaused call
    // above had raised it.
    EXPECT_FALSE(model.userModelRefreshing());
    // The screen's migration run ends before the session does.
    EXPECT_TRUE(spinUntil([&] { return !model.migrationKind().isEmpty(); }));
}

TEST_F(MemoryScreenModelTest, MigratedLegacyMemoriesShowAmongTheFactsWithTheBanner) {
    ComputeSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    const QDateTime created(QDate(2026, 1, 1), QTime(9, 0));
    // Stored before the model is built, because a migration run without agents is deferred.
    ASSERT_NO_FATAL_FAILURE(s.setAgents({Agent("a", "Ada", created)}));
    // The two seeded legacy entries ("system") move to the agent's facts.
    MemoryScreenModel model(s.state.container);
    ASSERT_TRUE(spinUntil([&] { return model.migrationKind() == "done"; }));
    // Counts legacy entries, not facts written; with a single agent the two numbers happen to be
    // equal.
    EXPECT_EQ(model.migrationText(), "Migrated 2 legacy memories to the cloud.");
    // The facts list loads separately, so a finished migration does not mean that its rows are
    // already shown.
    ASSERT_TRUE(spinUntil([&] { return factContents(model).size() == 2; })) << model.factsState().toStdString();
    EXPECT_TRUE(factContents(model).contains("User prefers casual communication style"));
    EXPECT_TRUE(factContents(model).contains("App was set up for the first time"));
    EXPECT_TRUE(s.state.read(memoryMigrationServiceProvider).isComplete());
    // The legacy entries stay on the device.
    EXPECT_EQ(model.legacyTitle(), "Local memory (legacy) — 2 facts");
}

// What the agent kept on this device when cloud memory could not be reached
// goes with "Forget about me" too; the entries every agent shares stay.
TEST_F(MemoryScreenModelTest, ForgetAboutMeAlsoForgetsWhatTheAgentKeptOnThisDevice) {
    ComputeSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    const QDateTime created(QDate(2026, 1, 1), QTime(9, 0));
    ASSERT_NO_FATAL_FAILURE(s.setAgents({Agent("a1", "Ada", created), Agent("a2", "Bo", created)}));
    MemoryScreenModel model(s.state.container);
    // The entries added next must stay on the device only, so the migration has to be over before
    // they exist.
    ASSERT_TRUE(spinUntil([&] { return model.migrationKind() == "done"; }));
    auto &device = s.state.read(memoryProvider);
    await(device.addMemory("a1", "Lives in Lyon", MemoryType::fact));
    await(device.addMemory("a2", "Lives in Oslo", MemoryType::fact));
    ASSERT_EQ(model.selectedAgentId(), "a1");
    // The list shows the two shared entries and a1's own; a2's entry is stored but not listed
    // while a1 is selected.
    ASSERT_TRUE(spinUntil([&] { return model.legacyEntries()->size() == 3; }));

    QSignalSpy notices(&s.state.read(messageBarProvider), &MessageBar::messageRequested);
    model.forgetAboutMe();
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.takeFirst().first().toString(), "All memories for this agent have been forgotten.");
    QStringList shown;
    for (const QVariantMap &row : model.legacyEntries()->rows()) shown << row.value("content").toString();
    // Checks the visible rows, while the owners below check the device store: a row that was
    // merely hidden would pass here and fail there.
    EXPECT_EQ(shown, QStringList({"User prefers casual communication style", "App was set up for the first time"}));
    QStringList owners;
    for (const MemoryEntry &e : device.entries()) owners << e.agentId;
    // Only a1's entry is gone. The entry of a2, which the screen never showed, survives along with
    // the shared two.
    EXPECT_EQ(owners, QStringList({"system", "system", "a2"}));
}

// Each list of the screen signals only the rows a change touches: the other
// rows keep their delegates (an open skill card, the cards of other facts).
TEST_F(MemoryScreenModelTest, EachListSignalsOnlyTheRowThatChanged) {
    ComputeSession s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    const QDateTime created(QDate(2026, 1, 1), QTime(9, 0));
    ASSERT_NO_FATAL_FAILURE(s.setAgents({Agent("a", "Ada", created), Agent("b", "Bo", created)}));
    auto &procedures = s.state.read(episodicSkillServiceProvider);
    // Both procedures are made before the model exists, so they come with its first load and not
    // as row signals during the steps.
    ASSERT_TRUE(await(procedures.autoGenerate("a", {"Book the flight", "Booked", {{"flights_search", "{}", "ok"}}})));
    ASSERT_TRUE(await(procedures.autoGenerate("a", {"Send the report", "Sent", {{"gmail_send_draft", "{}", "ok"}}})));
    // All three turns are in Ada's chat. The size check further down relies on the refresh drawing
    // exactly two preferences from them.
    s.say("a", MessageRole::user, "I prefer short answers", 1);
    s.say("a", MessageRole::user, "I like hiking on weekends", 2);
    s.say("a", MessageRole::agent, "Noted", 3);

    MemoryScreenModel model(s.state.container);
    // The two seeded legacy entries move to Ada's facts and stay on the device.
    ASSERT_TRUE(spinUntil([&] { return factContents(model).size() == 2 && model.skills()->size() == 2; }))
        << model.factsState().toStdString() << " " << model.skillsState().toStdString();
    ASSERT_EQ(model.legacyEntries()->size(), 2);
    QSignalSpy notices(&s.state.read(messageBarProvider), &MessageBar::messageRequested);
    model.refreshModel();
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    // The section is looked up before its state is trusted, since a hidden section yields a null
    // pointer.
    ASSERT_TRUE(spinUntil([&] { return sectionItems(model, "preferences") && model.modelState() == "ready"; }))
        << model.modelState().toStdString();
    // Kept for the last step and for the list of watched models, so this object has to stay in use
    // when the user model reloads.
    MapListModel *preferences = sectionItems(model, "preferences");
    ASSERT_EQ(preferences->size(), 2);
    // Read before the steps start, while the entry is still at row 1.
    const QString secondLegacy = model.legacyEntries()->at(1).value("id").toString();

    // Each list named signals just that; every other list stays silent.
    const RowSignalStep steps[] = {
        {"an agent renamed",
         [&] {
             // Works on a copy and hands it back through updateAgent. Only the label of row 1 may
             // change, so a full reload of the list would fail the step.
             Agent bob = s.state.read(agentListProvider).state().value()->at(1);
             bob.name = "Bob";
             await(s.state.read(agentListProvider).updateAgent(bob));
         },
         [&] { return model.agents()->at(1).value("label") == "Bob"; }, {{model.agents(), {"change 1 label"}}}},
        {"a fact deleted", [&] { model.deleteFact(model.facts()->at(0).value("id").toString()); },
         [&] { return model.facts()->size() == 1 && model.factsState() == "ready"; },
         {{model.facts(), {"remove 0-0"}}}},
        {"a legacy entry deleted", [&] { model.deleteLegacy(secondLegacy); },
         [&] { return model.legacyEntries()->size() == 1; }, {{model.legacyEntries(), {"remove 1-1"}}}},
        {"a skill rated", [&] { model.rateSkill(model.skills()->at(0).value("id").toString(), true); },
         [&] { return model.skills()->at(0).value("scoreText") == "score +1" && model.skillsState() == "ready"; },
         {{model.skills(), {"change 0 scoreSign,scoreText"}}}},
        {"a conclusion dismissed",
         [&] { model.dismissConclusion(preferences->at(0).value("text").toString(), "preferences"); },
         [&] { return preferences->size() == 1 && model.modelState() == "ready"; }, {{preferences, {"remove 0-0"}}}},
    };
    // The hits and the section list are named in no step, so they must stay silent throughout. The
    // section list in particular may not reset when a conclusion inside a section goes.
    QList<const QAbstractItemModel *> lists = {model.agents(), model.facts(), model.legacyEntries(), model.hits(),
                                       model.skills(), model.modelSections()};
    // Adds the inner list of each section shown at this moment, so a dismissal in one section is
    // also checked against the others.
    for (const MemoryModelSection &section : model.modelSections()->rows()) lists.append(section.items);
    expectRowSignals(lists, steps);
}

} // namespace memory_screen_model_test
