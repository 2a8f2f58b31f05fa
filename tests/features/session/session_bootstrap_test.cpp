#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/session/services/mirror_step.h"
#include "features/session/services/session_bootstrap.h"

#include "support/async.h"
#include "support/backend_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/temp_home.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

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
    logs.clear();
    const QString userId = signUpAndInAs(uniqueEmail());

    EXPECT_EQ(storedUser(), userId);
    EXPECT_TRUE(logs.containsPart(QStringLiteral("first sign-in (user ") + userId));
    EXPECT_EQ(agentNames(), QStringList{QStringLiteral("Local agent")});
    EXPECT_EQ(cloudIds(QStringLiteral("agents")), QStringList{ids[0]});
    EXPECT_EQ(cloudIds(QStringLiteral("custom_agent_roles")), QStringList{ids[1]});
    EXPECT_EQ(cloudIds(QStringLiteral("custom_personas")), QStringList{ids[2]});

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
                               QStringLiteral("self-memory repo is not CloudSyncing — skipping sync."),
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

} // namespace
