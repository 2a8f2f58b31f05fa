#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/navigation/router_provider.h"
#include "core/platform/app_modules.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "core/storage/stored_keys.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/viewmodels/chat_drafts.h"
#include "features/home/viewmodels/dashboard_widgets_model.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/memory/services/memory_turn_hooks.h"
#include "features/memory/services/self_notes_updater.h"
#include "features/onboarding/viewmodels/onboarding_notifier.h"
#include "features/onboarding/viewmodels/onboarding_view_model.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "features/session/services/mirror_step.h"
#include "features/session/services/session_bootstrap.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"
#include "features/workspace/services/audit_log_service.h"
#include "features/workspace/services/current_user.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_settings.h"
#include "shared/services/llm/llm_test_support.h"

#include "support/async.h"
#include "support/backend_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QFile>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <qcoro/qcorosignal.h>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace session_bootstrap_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The app on one machine: its stores in a temporary home, the session over
// the local backend, and the bootstrap started as the root view starts it.
class SessionBootstrapTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        LocalBackendSuite::SetUp();
        await(SecureSessionStorage().clear());
        client = std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(),
                                                  std::make_unique<SecureSessionStorage>(), clock);
        await(client->initialize());
        container.overrideWith(supabaseAuthProvider,
                               [this](Ref &) { return std::make_unique<SupabaseAuthService>(*client, opener); });
        await(container.read(localStorageProvider).initialize());
        await(container.read(chatDatabaseProvider).open());
    }
    void TearDown() override {
        container.dispose();
        await(SecureSessionStorage().clear());
    }

    SupabaseAuthService &auth() { return container.read(supabaseAuthProvider); }
    LocalStorageService &storage() { return container.read(localStorageProvider); }
    std::optional<QString> storedUser() { return storage().getString(SessionBootstrap::kLastUserIdKey); }

    // Starts the bootstrap and waits for its warm-boot run.
    SessionBootstrap &start() {
        bootstrap = container.hold(sessionBootstrapProvider);
        waitRuns(1);
        return *bootstrap;
    }
    void waitRuns(int n) {
        ASSERT_TRUE(spinUntil([&] { return bootstrap->finishedRuns() >= n && !bootstrap->isBusy(); }, 20000))
            << bootstrap->finishedRuns() << " runs";
    }
    // Signs a new account up and in, and waits for the run it queues.
    QString signUpAndInAs(const QString &email) {
        const int before = bootstrap ? bootstrap->finishedRuns() : 0;
        EXPECT_TRUE(await(auth().signUp(email, QStringLiteral("secret1"))).ok);
        EXPECT_TRUE(await(auth().signIn(email, QStringLiteral("secret1"))).ok);
        if (bootstrap) waitRuns(before + 1);
        return auth().currentUser()->id;
    }
    void signInAs(const QString &email) {
        const int before = bootstrap->finishedRuns();
        EXPECT_TRUE(await(auth().signIn(email, QStringLiteral("secret1"))).ok);
        waitRuns(before + 1);
    }
    void signOut() {
        const int before = bootstrap->finishedRuns();
        await(auth().signOut());
        waitRuns(before + 1);
    }

    QStringList agentNames() {
        auto &list = container.read(agentListProvider);
        await(list.reload());
        QStringList names;
        for (const auto &a : *list.state().value()) names << a.name;
        return names;
    }
    QStringList cloudIds(const QString &table) {
        QStringList ids;
        const QString userId = auth().currentUser()->id;
        for (const auto &row : await(client->select(table, {{QStringLiteral("user_id"), userId}}, std::nullopt)))
            ids << row.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }
    // Creates an agent, a custom role and a custom persona named after `who`.
    QStringList makeRecords(const QString &who) {
        const Agent agent = await(container.read(agentListProvider).createAgent(who + QStringLiteral(" agent")));
        AgentRoleTemplate role;
        role.displayName = who + QStringLiteral(" role");
        const auto storedRole = await(container.read(customAgentRoleListProvider).createRole(role));
        AgentPersona persona;
        persona.displayName = who + QStringLiteral(" persona");
        persona.voiceGuidance = QStringLiteral("calm");
        persona.exampleMessages = {QStringLiteral("hi")};
        const auto storedPersona = await(container.read(customPersonaListProvider).createPersona(persona));
        return {agent.id, storedRole.id, storedPersona.id};
    }

    // One chat message "m1" in session "s1".
    void storeMessage(const QString &text) {
        Message m;
        m.id = QStringLiteral("m1");
        m.content = text;
        m.timestamp = QDateTime::currentDateTime();
        await(container.read(chatDatabaseProvider).appendMessage(QStringLiteral("s1"), m));
    }

    TempHome home;
    ManualClock clock{QDateTime::currentDateTime()};
    NoBrowser opener;
    std::unique_ptr<SupabaseClient> client;
    Container container;
    std::shared_ptr<SessionBootstrap> bootstrap;
    LogCapture logs;
};

TEST_F(SessionBootstrapTest, SignedOutWithNothingStoredChangesNothingAndMirrorsNothing) {
    start();
    EXPECT_TRUE(logs.containsPart(QStringLiteral("user unchanged — no wipe (warm-boot).")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap complete (warm-boot).")));
    EXPECT_FALSE(logs.containsPart(QStringLiteral("sync complete.")));
    EXPECT_FALSE(storedUser());
}

TEST_F(SessionBootstrapTest, FirstSignInKeepsLocalRecordsAndPushesThemBeforeMerging) {
    start();
    const QStringList ids = makeRecords(QStringLiteral("Local"));
    AgentSkill localSkill;
    localSkill.id = localSkill.displayName = QStringLiteral("local-skill");
    localSkill.description = QStringLiteral("Use when testing");
    localSkill.body = QStringLiteral("Steps.");
    await(container.read(customAgentSkillRepositoryProvider).upsert(localSkill));
    await(container.read(agentSkillGrantsProvider, ids[0]).install(QStringLiteral("pdf")));
    logs.clear();
    const QString userId = signUpAndInAs(uniqueEmail());

    EXPECT_EQ(storedUser(), userId);
    EXPECT_TRUE(logs.containsPart(QStringLiteral("first sign-in (user ") + userId));
    EXPECT_EQ(agentNames(), QStringList{QStringLiteral("Local agent")});
    EXPECT_EQ(cloudIds(QStringLiteral("agents")), QStringList{ids[0]});
    EXPECT_EQ(cloudIds(QStringLiteral("custom_agent_roles")), QStringList{ids[1]});
    EXPECT_EQ(cloudIds(QStringLiteral("custom_personas")), QStringList{ids[2]});
    EXPECT_EQ(cloudIds(QStringLiteral("agent_skills")), QStringList{QStringLiteral("local-skill")});
    EXPECT_TRUE(logs.containsPart(QStringLiteral("initial skill push: 1 succeeded, 0 failed.")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("initial grant push: 1 grants synced.")));

    // Push, then merge, kind by kind in the fixed order; stand-ins say they skip.
    const QStringList lines = logs.lines();
    auto at = [&](const QString &part) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part)) return i;
        return -1;
    };
    const QStringList order = {QStringLiteral("initial push: 1 succeeded"), QStringLiteral("hydrated agents:"),
                               QStringLiteral("agent sync complete."),
                               QStringLiteral("team repo is not CloudSyncing — skipping sync."),
                               QStringLiteral("org repo is not CloudSyncing — skipping sync."),
                               QStringLiteral("connection repo is not CloudSyncing — skipping sync."),
                               QStringLiteral("hydrated self-memories: +0 new, 0 overridden."),
                               QStringLiteral("self-memory sync complete."),
                               QStringLiteral("custom persona sync complete."),
                               QStringLiteral("custom agent role sync complete."),
                               QStringLiteral("MCP server sync complete."), QStringLiteral("skill sync complete."),
                               QStringLiteral("session bootstrap complete (signedIn).")};
    int last = -1;
    for (const QString &part : order) {
        const int i = at(part);
        EXPECT_GT(i, last) << part.toStdString();
        last = i;
    }

    // The same user again: nothing is wiped.
    logs.clear();
    signInAs(auth().currentUser()->email);
    EXPECT_TRUE(logs.containsPart(QStringLiteral("user unchanged — no wipe (signedIn).")));
    EXPECT_EQ(agentNames(), QStringList{QStringLiteral("Local agent")});
}

TEST_F(SessionBootstrapTest, SignOutWipesEveryPerUserStoreAndKeepsDeviceSettings) {
    start();
    signUpAndInAs(uniqueEmail());
    makeRecords(QStringLiteral("A"));
    const auto oldList = container.hold(agentListProvider);
    for (const QString &key : SessionBootstrap::perUserKeys()) await(storage().setString(key, QStringLiteral("[]")));
    const QStringList deviceKeys = {QStringLiteral("settings.shortcuts.v1"), QStringLiteral("voice.settings.v1")};
    for (const QString &key : deviceKeys) await(storage().setString(key, QStringLiteral("{}")));
    await(storage().setBool(QStringLiteral("migration.agent_groups.v1"), true));
    auto &chat = container.read(chatDatabaseProvider);
    Message m;
    m.id = QStringLiteral("m1");
    m.content = QStringLiteral("private");
    m.timestamp = QDateTime::currentDateTime();
    await(chat.appendMessage(QStringLiteral("s1"), m));
    await(chat.enqueuePendingTurn(QStringLiteral("a1"), QStringLiteral("private"), QStringLiteral("user"),
                                  QDateTime::currentDateTimeUtc()));
    await(container.read(secureStorageProvider).write(QStringLiteral("llm.anthropic_api_key"), QStringLiteral("k")));
    DelegatedTask task;
    task.id = QStringLiteral("t1");
    task.fromAgentId = QStringLiteral("a1");
    task.toAgentId = QStringLiteral("a2");
    task.description = QStringLiteral("private");
    await(container.read(delegatedTaskListProvider).createTask(task));
    container.read(delegationEventBusProvider).fire({QStringLiteral("t1"), QStringLiteral("a1"), QStringLiteral("a2"),
                                                     QStringLiteral("private"), QDateTime::currentDateTime(),
                                                     DelegationStatus::accepted});

    signOut();

    EXPECT_TRUE(logs.containsPart(QStringLiteral(" -> null — wiping local state (signedOut).")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap complete (signedOut).")));
    EXPECT_FALSE(storedUser());
    for (const QString &key : SessionBootstrap::perUserKeys())
        EXPECT_FALSE(storage().getString(key)) << key.toStdString();
    for (const QString &key : deviceKeys) EXPECT_TRUE(storage().getString(key)) << key.toStdString();
    EXPECT_EQ(storage().getBool(QStringLiteral("migration.agent_groups.v1")), true);
    EXPECT_TRUE(await(chat.loadMessages(QStringLiteral("s1"))).isEmpty());
    EXPECT_TRUE(await(chat.loadPendingTurns()).isEmpty());
    EXPECT_FALSE(await(container.read(secureStorageProvider).read(QStringLiteral("llm.anthropic_api_key"))));
    // Holders are rebuilt from the emptied stores.
    EXPECT_NE(container.hold(agentListProvider), oldList);
    EXPECT_TRUE(agentNames().isEmpty());
    EXPECT_TRUE(await(container.read(customAgentRoleRepositoryProvider).getAll()).isEmpty());
    EXPECT_TRUE(await(container.read(customPersonaRepositoryProvider).getAll()).isEmpty());
    EXPECT_TRUE(await(container.read(delegatedTaskRepositoryProvider).getAll()).isEmpty());
    await(container.read(delegatedTaskListProvider).reload());
    EXPECT_TRUE(container.read(delegatedTaskListProvider).state().value()->isEmpty());
    EXPECT_TRUE(container.read(delegationEventBusProvider).recent().isEmpty());
}

TEST_F(SessionBootstrapTest, TwoUsersOnOneMachineNeverSeeEachOthersData) {
    start();
    const QString emailA = uniqueEmail();
    const QString userA = signUpAndInAs(emailA);
    const QStringList idsA = makeRecords(QStringLiteral("A"));
    signOut();

    const QString userB = signUpAndInAs(uniqueEmail());
    EXPECT_EQ(storedUser(), userB);
    EXPECT_TRUE(agentNames().isEmpty());
    EXPECT_TRUE(await(container.read(customAgentRoleRepositoryProvider).getAll()).isEmpty());
    EXPECT_TRUE(await(container.read(customPersonaRepositoryProvider).getAll()).isEmpty());
    EXPECT_TRUE(cloudIds(QStringLiteral("agents")).isEmpty());
    EXPECT_TRUE(cloudIds(QStringLiteral("custom_agent_roles")).isEmpty());
    EXPECT_TRUE(cloudIds(QStringLiteral("custom_personas")).isEmpty());
    const QStringList idsB = makeRecords(QStringLiteral("B"));
    signOut();

    signInAs(emailA);
    EXPECT_EQ(storedUser(), userA);
    EXPECT_EQ(agentNames(), QStringList{QStringLiteral("A agent")});
    QStringList roles;
    for (const auto &r : await(container.read(customAgentRoleRepositoryProvider).getAll())) roles << r.id;
    EXPECT_EQ(roles, QStringList{idsA[1]});
    QStringList personas;
    for (const auto &p : await(container.read(customPersonaRepositoryProvider).getAll())) personas << p.id;
    EXPECT_EQ(personas, QStringList{idsA[2]});
    EXPECT_FALSE(cloudIds(QStringLiteral("agents")).contains(idsB[0]));
}

// The self-notes updater waits for the model after a reply; an answer that
// comes after A signed out writes nothing, so B's first sign-in pushes none
// of A's notes.
TEST_F(SessionBootstrapTest, ASelfNotesUpdateAnsweredAfterSignOutWritesNothing) {
    ScriptedLlmServer llm{"ANTHROPIC_BASE_URL"};
    container.overrideWith(selfNotesUpdaterProvider, [this](Ref &) {
        return std::make_unique<SelfNotesUpdater>(std::make_shared<ClaudeLlmService>(QStringLiteral("k")), clock);
    });
    start();
    signUpAndInAs(uniqueEmail());
    SelfNote note;
    note.id = QStringLiteral("n1");
    note.text = QStringLiteral("A likes haiku");
    note.createdAt = note.updatedAt = clock.now();
    await(container.read(agentSelfMemoryRepositoryProvider).saveMemory({QStringLiteral("a1"), {note}, {}}));
    ScriptedResponse answer = ScriptedResponse::json(
        200, "{\"content\":[{\"type\":\"text\",\"text\":\"{\\\"role_drift\\\":[\\\"Writes poems\\\"]}\"}],"
             "\"stop_reason\":\"end_turn\"}");
    answer.held = true;
    llm.server.enqueue(answer);

    TurnHooks hooks;
    addMemoryTurnHooks(hooks);
    FinishedTurn turn;
    turn.agent.id = QStringLiteral("a1");
    Message asked;
    asked.id = QStringLiteral("m1");
    asked.role = MessageRole::user;
    asked.content = QStringLiteral("A poem please");
    turn.conversation = {asked};
    hooks.runAfterTurn(container, turn);
    ASSERT_TRUE(llm.server.waitForRequests(1));
    signOut();
    llm.server.releaseHeld();
    const auto key = MockAgentSelfMemoryRepository::kStorageKey;
    ASSERT_TRUE(spinUntil([&] {
        return logs.containsPart(QStringLiteral("self-notes update of agent a1 dropped: the user changed meanwhile.")) ||
               !storage().getString(key).value_or(QString()).isEmpty();
    })) << logs.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(storage().getString(key));

    const QString userB = signUpAndInAs(uniqueEmail());
    EXPECT_FALSE(await(container.read(agentSelfMemoryRepositoryProvider).getMemory(QStringLiteral("a1"))));
    ASSERT_TRUE(spinUntil([&] {
        return dynamic_cast<CloudSyncingAgentSelfMemoryRepository &>(container.read(agentSelfMemoryRepositoryProvider))
                   .pendingCloudWrites() == 0;
    }));
    EXPECT_TRUE(await(client->select(QStringLiteral("agent_self_notes"), {{QStringLiteral("user_id"), userB}},
                                     std::nullopt))
                    .isEmpty());
}

// Runs one after another in the order asked for, each starting after the last ended.
TEST_F(SessionBootstrapTest, RunsAreQueuedInRequestOrderAndNeverOverlap) {
    start();
    QStringList finished;
    QObject::connect(bootstrap.get(), &SessionBootstrap::runFinished, [&](const QString &r) { finished << r; });
    const QString email = uniqueEmail();
    EXPECT_TRUE(await(auth().signUp(email, QStringLiteral("secret1"))).ok);
    logs.clear();
    // Both events come before the first run has finished its awaits.
    EXPECT_TRUE(await(auth().signIn(email, QStringLiteral("secret1"))).ok);
    await(auth().signOut());
    waitRuns(3);
    EXPECT_EQ(finished, (QStringList{QStringLiteral("signedIn"), QStringLiteral("signedOut")}));
    QStringList boot;
    for (const auto &e : logs.entries())
        if (e.tag == QLatin1String("SessionBoot")) boot << e.line;
    ASSERT_GE(boot.size(), 3);
    EXPECT_TRUE(boot.first().contains(QStringLiteral("first sign-in")));
    const int firstDone = int(boot.indexOf(QRegularExpression(QStringLiteral(".*complete \\(signedIn\\).*"))));
    const int secondStart = int(boot.indexOf(QRegularExpression(QStringLiteral(".*wiping local state \\(signedOut\\).*"))));
    EXPECT_GE(firstDone, 0);
    EXPECT_GT(secondStart, firstDone);
    EXPECT_FALSE(storedUser());
}

class ThrowingStep final : public MirrorStep {
public:
    QString name() const override { return QStringLiteral("agent"); }
    QCoro::Task<> push() override {
        throw std::runtime_error("network down");
        co_return;
    }
    QCoro::Task<> hydrate() override { co_return; }
};

TEST_F(SessionBootstrapTest, AFailingStepIsLoggedAndTheOthersStillRun) {
    container.overrideWith(agentMirrorStepProvider, [](Ref &) -> std::unique_ptr<MirrorStep> {
        return std::make_unique<ThrowingStep>();
    });
    start();
    signUpAndInAs(uniqueEmail());
    EXPECT_TRUE(logs.contains(QStringLiteral("[WARN] [SessionBoot] agent sync failed: network down")))
        << logs.lines().join('\n').toStdString();
    bool trace = false;
    for (const auto &e : logs.entries())
        trace |= e.line.contains(QStringLiteral("agent sync trace")) && e.error.contains(QStringLiteral("network down"));
    EXPECT_TRUE(trace);
    EXPECT_TRUE(logs.containsPart(QStringLiteral("custom persona sync complete.")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap complete (signedIn).")));
}

TEST_F(SessionBootstrapTest, AWipeThatFailsPartWayKeepsTheStoredUserAndIsRepeated) {
    start();
    const QString userA = signUpAndInAs(uniqueEmail());
    makeRecords(QStringLiteral("A"));
    const QString refused = QStringLiteral("repo.custom_agent_roles.v1");
    ASSERT_TRUE(storage().getString(refused));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        db.setDatabaseName(storage().filePath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON preferences WHEN old.key = '") +
                           refused + QStringLiteral("' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    logs.clear();
    signOut();
    EXPECT_TRUE(logs.containsPart(QStringLiteral("shared-prefs key ") + refused + QStringLiteral(" wipe failed")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap failed (signedOut): wipe incomplete")));
    EXPECT_FALSE(logs.containsPart(QStringLiteral("session bootstrap complete (signedOut).")));
    EXPECT_EQ(storedUser(), userA);
    // The keys after the refused one are gone all the same.
    EXPECT_FALSE(storage().getString(kCustomPersonasStorageKey));

    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("refuse"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TRIGGER refuse")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
    // The next run compares again, finishes the wipe and stores the new user.
    const QString userB = signUpAndInAs(uniqueEmail());
    EXPECT_EQ(storedUser(), userB);
    EXPECT_FALSE(storage().getString(refused));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap complete (signedIn).")));
}

// Everything a signed-in user can leave behind today, as that user leaves it:
// a key, grants, a name and a finished wizard, records, a chat, a draft, usage
// and the audit trail. After a sign-out and another user's sign-in, none of it
// is readable, in force or shown, and the new user gets the wizard.
TEST_F(SessionBootstrapTest, AUserSwitchLeavesNothingOfThePreviousUserInForce) {
    start();
    signUpAndInAs(uniqueEmail());
    // A goes through the wizard, keeps a key and grants an integration.
    auto &wizard = container.read(onboardingProvider);
    wizard.setUserName(QStringLiteral("Alice"));
    await(wizard.completeOnboarding());
    // The window as A sees it on a later start: the wizard done.
    auto &router = container.read(routerProvider);
    EXPECT_EQ(router.path(), QStringLiteral("/home"));
    ASSERT_TRUE(await(container.read(llmSettingsNotifierProvider).setProviderKey(QStringLiteral("anthropic"),
                                                                                  QStringLiteral("sk-ant-alice"))));
    ASSERT_EQ(container.read(llmSettingsProvider).getKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-alice"));
    await(container.read(capabilityGrantsRepositoryProvider)
              .upsertGrant({QStringLiteral("gmail"), ToolCapability::send, CapabilityMode::always}));
    await(refreshCapabilityResolver(container));
    const auto grantedA = await(container.read(capabilityResolverProvider).future());
    ASSERT_TRUE(grantedA);
    ASSERT_EQ(grantedA->effectiveMode(QStringLiteral("a1"), ToolCapability::send, QStringLiteral("gmail")),
              CapabilityMode::always);
    makeRecords(QStringLiteral("A"));
    storeMessage(QStringLiteral("alice's secret"));
    // A's conversation: its session list is saved at each message, without waiting.
    const QString sessionA = await(container.read(chatRepositoryProvider).getOrCreateSession(QStringLiteral("a1"))).id;
    Message asked;
    asked.id = QStringLiteral("m2");
    asked.content = QStringLiteral("alice asks");
    asked.timestamp = QDateTime::currentDateTime();
    await(container.read(chatRepositoryProvider).addMessage(sessionA, asked));
    container.read(chatDraftsProvider).setDraft(QStringLiteral("a1"), QStringLiteral("alice's draft"));
    container.read(analyticsServiceProvider).recordMessage(QStringLiteral("a1"), 10, 5);
    EXPECT_EQ(container.read(currentUserProvider).name, QStringLiteral("Alice"));
    container.read(auditLogServiceProvider).log(QStringLiteral("test.action"), QStringLiteral("A's target"));
    EXPECT_EQ(container.read(auditLogServiceProvider).entries().first().actorName, QStringLiteral("Alice"));

    // Every key the session left in the preferences store is declared one
    // way or the other: an undeclared key would silently survive a switch.
    for (const QString &key : storage().keys())
        EXPECT_TRUE(declaredKeyScope(key).has_value()) << "undeclared key " << key.toStdString();

    // The dashboard stays open across the switch and rebuilds what it shows
    // as the previous user's holders go.
    DashboardWidgetsModel dashboard(container);

    signOut();
    ASSERT_TRUE(spinUntil([&] { return router.path() == QStringLiteral("/welcome"); }));
    signUpAndInAs(uniqueEmail());

    // B's delegated tasks are B's own, on B's store.
    auto &tasksB = container.read(delegatedTaskListProvider);
    await(tasksB.reload());
    ASSERT_TRUE(tasksB.state().value());
    EXPECT_TRUE(tasksB.state().value()->isEmpty());

    // B's chats would go out with no key, and B is asked for one in the wizard.
    EXPECT_FALSE(container.read(llmSettingsProvider).getKey(QStringLiteral("anthropic")));
    ASSERT_TRUE(spinUntil([&] { return container.read(llmSettingsNotifierProvider).state().apiKeys.isEmpty(); }));
    EXPECT_FALSE(await(container.read(secureStorageProvider).read(QStringLiteral("llm.anthropic_api_key"))));
    EXPECT_FALSE(storage().getBool(kOnboardingCompleteKey));
    EXPECT_TRUE(spinUntil([&] { return router.path() == QStringLiteral("/onboarding"); })) << router.path().toStdString();
    // A's grants are not in force for B.
    const auto grantedB = await(container.read(capabilityResolverProvider).future());
    ASSERT_TRUE(grantedB);
    EXPECT_EQ(grantedB->effectiveMode(QStringLiteral("a1"), ToolCapability::send, QStringLiteral("gmail")),
              CapabilityMode::off);
    // B is not audited (or greeted) under A's name.
    EXPECT_NE(container.read(currentUserProvider).name, QStringLiteral("Alice"));
    container.read(auditLogServiceProvider).log(QStringLiteral("test.action"), QStringLiteral("B's target"));
    for (const auto &entry : container.read(auditLogServiceProvider).entries()) {
        EXPECT_NE(entry.actorName, QStringLiteral("Alice"));
        EXPECT_NE(entry.target, QStringLiteral("A's target"));
    }
    EXPECT_TRUE(agentNames().isEmpty());
    EXPECT_TRUE(container.read(chatDraftsProvider).state().isEmpty());
    EXPECT_TRUE(await(container.read(chatDatabaseProvider).loadMessages(QStringLiteral("s1"))).isEmpty());
    // A's conversation is not B's: neither in the file nor in the chats B opens.
    {
        LocalStorageService onDisk(storage().filePath());
        await(onDisk.initialize());
        EXPECT_FALSE(onDisk.getString(MockChatRepository::kStorageKey).value_or(QString()).contains(sessionA));
    }
    EXPECT_NE(await(container.read(chatRepositoryProvider).getOrCreateSession(QStringLiteral("a1"))).id, sessionA);
    EXPECT_TRUE(await(container.read(chatDatabaseProvider).loadMessages(sessionA)).isEmpty());
    for (const QString &key : SessionBootstrap::perUserKeys()) {
        const auto text = storage().getString(key);
        EXPECT_FALSE(text && text->contains(QStringLiteral("A "))) << key.toStdString();
    }
    // Nothing of A's text stays in the journals on disk either.
    for (const QString &path : {storage().filePath() + QStringLiteral("-wal"),
                                container.read(chatDatabaseProvider).filePath() + QStringLiteral("-wal")}) {
        QFile wal(path);
        if (!wal.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = wal.readAll();
        EXPECT_FALSE(bytes.contains("alice's secret")) << path.toStdString();
        EXPECT_FALSE(bytes.contains("sk-ant-alice")) << path.toStdString();
        EXPECT_FALSE(bytes.contains("Alice")) << path.toStdString();
    }
}

// A sign-out while the keyring cannot be reached (here: its module cannot be
// loaded) leaves A's secrets in it; the next user never reads them.
TEST_F(SessionBootstrapTest, AKeyringUnreachableAtSignOutKeepsTheSecretsFromTheNextUser) {
    start();
    signUpAndInAs(uniqueEmail());
    ASSERT_TRUE(await(container.read(llmSettingsNotifierProvider).setProviderKey(QStringLiteral("anthropic"),
                                                                                  QStringLiteral("sk-ant-alice"))));
    {
        QTemporaryDir empty;
        const ScopedAppModuleDirs broken({empty.path()});
        signOut();
    }
    EXPECT_TRUE(logs.containsPart(QStringLiteral("secure-storage wipe pending until the keyring can be reached")))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap complete (signedOut).")));
    signUpAndInAs(uniqueEmail());

    auto &settings = container.read(llmSettingsNotifierProvider);
    ASSERT_TRUE(spinUntil([&] { return !settings.state().isLoading; }));
    EXPECT_FALSE(settings.state().errorMessage) << settings.state().errorMessage->toStdString();
    EXPECT_FALSE(settings.state().getKey(QStringLiteral("anthropic")));
    EXPECT_FALSE(SecureStorageService::wipePending());
}

// A refresh the server fails (503) after the access token expired is no
// sign-out: the user stays signed in and nothing kept on the device is wiped.
TEST_F(SessionBootstrapTest, ARefreshTheServerFailsKeepsTheUserAndTheLocalData) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/auth/v1/token", [](const RecordedRequest &r) {
        if (r.target.contains("grant_type=password"))
            return ScriptedResponse::json(200, "{\"access_token\":\"at1\",\"expires_in\":120,\"refresh_token\":\"rt1\","
                                               "\"user\":{\"id\":\"u-scripted\",\"email\":\"a@b.c\"}}");
        return ScriptedResponse::json(503, "{\"code\":503,\"msg\":\"Service Unavailable\"}");
    });
    client = std::make_unique<SupabaseClient>(server.baseUrl().toString(), QStringLiteral("anon"),
                                              std::make_unique<SecureSessionStorage>(), clock);
    await(client->initialize());
    start();
    signInAs(QStringLiteral("a@b.c"));
    ASSERT_EQ(storedUser(), QStringLiteral("u-scripted"));
    storeMessage(QStringLiteral("kept"));
    logs.clear();

    clock.advance(std::chrono::minutes(5));  // past the access token's expiry
    const int runs = bootstrap->finishedRuns();
    EXPECT_ANY_THROW(await(client->select(QStringLiteral("agents"))));  // refreshes first; the refresh fails
    drainEvents();
    waitRuns(runs);

    EXPECT_TRUE(server.requests().last().target.contains("grant_type=refresh_token"));
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(client->latestState().event, AuthChangeEvent::signedIn);  // no signedOut since
    EXPECT_EQ(bootstrap->finishedRuns(), runs);
    EXPECT_FALSE(logs.containsPart(QStringLiteral("wiping local state"))) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(storedUser(), QStringLiteral("u-scripted"));
    EXPECT_EQ(await(container.read(chatDatabaseProvider).loadMessages(QStringLiteral("s1"))).size(), 1);
}

// A start with a stored session: the warm-boot run mirrors every kind (it
// runs from the event loop, not inside the bootstrap's own construction).
TEST_F(SessionBootstrapTest, AWarmBootWithTheStoredUserMirrorsEveryKind) {
    const QString user = signUpAndInAs(uniqueEmail());
    await(storage().setString(SessionBootstrap::kLastUserIdKey, user));
    logs.clear();
    start();
    EXPECT_TRUE(logs.containsPart(QStringLiteral("user unchanged — no wipe (warm-boot).")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("agent sync complete.")));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("session bootstrap complete (warm-boot).")))
        << logs.lines().join('\n').toStdString();
    EXPECT_FALSE(logs.containsPart(QStringLiteral("session bootstrap failed")));
}

// The wizard is open from before the sign-in; the sign-in's sync then
// replaces the agent list. The first agent still lands in the list the roster
// shows, and a key saved in the wizard is the one the settings hold.
TEST_F(SessionBootstrapTest, TheWizardCreatesItsAgentInTheListTheSyncLeft) {
    start();
    OnboardingViewModel wizard(container);
    const auto listBefore = container.hold(agentListProvider);
    signUpAndInAs(uniqueEmail());
    ASSERT_NE(container.hold(agentListProvider), listBefore) << "the sync did not replace the list";
    await(wizard.createFirstAgentTask(builtInRoleTemplates().first().id));
    EXPECT_EQ(agentNames().size(), 1);
    wizard.saveKey(QStringLiteral("openai"), QStringLiteral(" sk-openai-1 "));
    ASSERT_TRUE(spinUntil([&] { return !wizard.property("saving").toBool(); }));
    EXPECT_EQ(container.read(llmSettingsProvider).getKey(QStringLiteral("openai")), QStringLiteral("sk-openai-1"));
}

// A device-wide holder that read a per-user key while it was built would keep
// the previous user's value: the store refuses it.
TEST_F(SessionBootstrapTest, ADeviceProviderCannotBeBuiltOnAPerUserKey) {
    static const Provider<QString> deviceName{"deviceName", [](Ref &ref) {
        return std::make_unique<QString>(ref.read(localStorageProvider).getString(kUserNamePreference).value_or(QString()));
    }};
    static const Provider<QString> userName{"userName", perUser, [](Ref &ref) {
        return std::make_unique<QString>(ref.read(localStorageProvider).getString(kUserNamePreference).value_or(QString()));
    }};
    EXPECT_THROW(container.read(deviceName), UserScopeError);
    EXPECT_NO_THROW(container.read(userName));
    // Outside a factory the current value is read, as always.
    EXPECT_NO_THROW(storage().getString(kUserNamePreference));
}

// The session storage of a start on which the keyring cannot give the
// session at once: it refuses, lacks the item, or answers only when released.
class UnreadableSessionStorage final : public QObject, public SupabaseSessionStorage {
    Q_OBJECT
public:
    enum class Mode { refuses, lacksTheItem, answersLate };
    UnreadableSessionStorage(Mode mode, std::optional<AuthSession> late = std::nullopt)
        : m_mode(mode), m_late(std::move(late)) {}
    QCoro::Task<std::optional<AuthSession>> load() override {
        if (m_mode == Mode::refuses)
            throw SecureStorageError(SecureStorageError::Kind::AccessDenied, QStringLiteral("the keyring is locked"));
        if (m_mode == Mode::lacksTheItem) co_return std::nullopt;
        co_await qCoro(this, &UnreadableSessionStorage::released);
        co_return m_late;
    }
    QCoro::Task<> save(AuthSession) override { co_return; }
    QCoro::Task<> clear() override { co_return; }

Q_SIGNALS:
    void released();

private:
    Mode m_mode;
    std::optional<AuthSession> m_late;
};

// A start that cannot read the session is no sign-out: the device's data
// (chats are kept nowhere else) stays until a different user signs in.
class UnreadableSessionTest : public SessionBootstrapTest,
                              public ::testing::WithParamInterface<UnreadableSessionStorage::Mode> {};

TEST_P(UnreadableSessionTest, AStartThatCannotReadTheSessionKeepsTheLocalData) {
    // A's session, on the app as it ran before.
    start();
    const QString email = uniqueEmail();
    const QString userA = signUpAndInAs(email);
    const std::optional<AuthSession> sessionA = client->latestState().session;
    makeRecords(QStringLiteral("A"));
    storeMessage(QStringLiteral("kept"));
    bootstrap.reset();
    container.dispose();

    // The next start: the same files; the keyring cannot give the session.
    Container next;
    auto storageOwned = std::make_unique<UnreadableSessionStorage>(GetParam(), sessionA);
    UnreadableSessionStorage *late = storageOwned.get();
    SupabaseClient restarted(backend().url(), backend().anonKey(), std::move(storageOwned), clock);
    next.overrideWith(supabaseAuthProvider,
                      [&](Ref &) { return std::make_unique<SupabaseAuthService>(restarted, opener); });
    await(next.read(localStorageProvider).initialize());
    await(next.read(chatDatabaseProvider).open());
    auto initialising = restarted.initialize();
    auto boot = next.hold(sessionBootstrapProvider);
    ASSERT_TRUE(spinUntil([&] { return boot->finishedRuns() >= 1 && !boot->isBusy(); }, 20000));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("no session readable — keeping the local state of ") + userA))
        << logs.lines().join('\n').toStdString();
    EXPECT_FALSE(logs.containsPart(QStringLiteral("wiping local state")));
    EXPECT_EQ(next.read(localStorageProvider).getString(SessionBootstrap::kLastUserIdKey), userA);
    EXPECT_EQ(await(next.read(chatDatabaseProvider).loadMessages(QStringLiteral("s1"))).size(), 1);
    EXPECT_FALSE(await(next.read(agentRepositoryProvider).getAgents()).isEmpty());

    auto &auth2 = next.read(supabaseAuthProvider);
    if (GetParam() == UnreadableSessionStorage::Mode::answersLate) {
        Q_EMIT late->released();
        await(std::move(initialising));
        ASSERT_TRUE(spinUntil([&] { return boot->finishedRuns() >= 2 && !boot->isBusy(); }, 20000));
        EXPECT_TRUE(auth2.isAuthenticated());
    } else {
        await(std::move(initialising));
        // A signs in again.
        EXPECT_TRUE(await(auth2.signIn(email, QStringLiteral("secret1"))).ok);
        ASSERT_TRUE(spinUntil([&] { return boot->finishedRuns() >= 2 && !boot->isBusy(); }, 20000));
    }
    // The same user: nothing is wiped.
    EXPECT_FALSE(logs.containsPart(QStringLiteral("wiping local state")));
    EXPECT_EQ(await(next.read(chatDatabaseProvider).loadMessages(QStringLiteral("s1"))).size(), 1);

    // A different user's sign-in wipes A's data.
    const int runs = boot->finishedRuns();
    await(auth2.signOut());
    const QString emailB = uniqueEmail();
    EXPECT_TRUE(await(auth2.signUp(emailB, QStringLiteral("secret1"))).ok);
    EXPECT_TRUE(await(auth2.signIn(emailB, QStringLiteral("secret1"))).ok);
    ASSERT_TRUE(spinUntil([&] { return boot->finishedRuns() >= runs + 2 && !boot->isBusy(); }, 20000));
    EXPECT_TRUE(await(next.read(chatDatabaseProvider).loadMessages(QStringLiteral("s1"))).isEmpty());
    EXPECT_TRUE(await(next.read(agentRepositoryProvider).getAgents()).isEmpty());
    boot.reset();
    next.dispose();
}

INSTANTIATE_TEST_SUITE_P(Keyring, UnreadableSessionTest,
                         ::testing::Values(UnreadableSessionStorage::Mode::refuses,
                                           UnreadableSessionStorage::Mode::lacksTheItem,
                                           UnreadableSessionStorage::Mode::answersLate),
                         [](const auto &info) {
                             switch (info.param) {
                             case UnreadableSessionStorage::Mode::refuses: return std::string("Refuses");
                             case UnreadableSessionStorage::Mode::lacksTheItem: return std::string("LacksTheItem");
                             case UnreadableSessionStorage::Mode::answersLate: break;
                             }
                             return std::string("AnswersLate");
                         });

} // namespace

} // namespace session_bootstrap_test

#include "session_bootstrap_test.moc"
