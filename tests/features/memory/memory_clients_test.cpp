#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/network/fast_api_client.h"
#include "core/storage/chat_database.h"
#include "features/agents/app_state.h"
#include "features/chat/viewmodels/skill_used_chip.h"
#include "features/memory/services/forget_agent_memory.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/l3_hit_summariser.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/session_search_service.h"
#include "features/memory/services/user_model_service.h"
#include "features/skills/services/episodic_skill_service.h"
#include "features/skills/services/skill_correction_detector.h"
#include "localbackend/local_backend_server.h"
#include "shared/services/llm/claude_llm_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace memory_clients_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

const QString kJwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJlX3BhcnQ");

// The memory clients as the app runs them: a real signed-in session of the
// local backend (started in this process), which also answers as the compute
// backend; a scripted server plays a compute backend that fails; the queue
// lives in a real chat database file.
class MemoryClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backendDir.isValid());
        localbackend::LocalBackendServer::Options options;
        options.dataDir = backendDir.path() + "/data";
        options.passwordIterations = 1000;
        backend = std::make_unique<localbackend::LocalBackendServer>(options);
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
        ASSERT_TRUE(scripted.listen());
        client = std::make_unique<SupabaseClient>(backend->url(), backend->anonKey(), nullptr, sessionClock);
        await(client->initialize());
        auth = std::make_unique<SupabaseAuthService>(*client, opener);
        real = std::make_unique<FastApiClient>(backend->url(), *auth);
        failing = std::make_unique<FastApiClient>(scripted.baseUrl().toString(), *auth);
        openQueue();
    }
    void TearDown() override {
        if (sessions) {
            EXPECT_TRUE(spinUntil([&] { return !sessions->isDraining(); }));
        }
        sessions.reset();
        database.reset();
    }
    // The chat database and the indexer over it, as after a start of the app.
    void openQueue() {
        sessions.reset();
        database = std::make_unique<ChatDatabase>(home.appDataPath() + "/corvanell_chat.db");
        await(database->open());
        ASSERT_TRUE(database->isOpen());
        sessions = std::make_unique<SessionSearchService>(*failing, *database);
    }
    QString signIn() {
        const QString email = QStringLiteral("m%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        EXPECT_TRUE(await(auth->signUp(email, "secret1")).ok);
        EXPECT_TRUE(await(auth->signIn(email, "secret1")).ok);
        return email;
    }
    void signOut() { await(auth->signOut()); }

    // Answers the store requests with these statuses in turn, then 200.
    void scriptStores(QList<int> statuses) {
        storeStatuses = std::move(statuses);
        scripted.route("POST", "/memory/turns/store", [this](const RecordedRequest &) {
            const int status = storeStatuses.isEmpty() ? 200 : storeStatuses.takeFirst();
            return ScriptedResponse::json(status, status == 200 ? R"({"stored":true})" : R"({"detail":"down"})");
        });
    }
    QStringList storedContents() const {
        QStringList out;
        for (const auto &r : scripted.requests())
            if (r.path == "/memory/turns/store") out << QJsonDocument::fromJson(r.body).object().value("content").toString();
        return out;
    }
    // The queue as it is on disk: "content/attempts", oldest first.
    QStringList queueOnDisk() const {
        const QString name = QStringLiteral("queue-reader");
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(home.appDataPath() + "/corvanell_chat.db");
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("SELECT content, attempts FROM pending_turns ORDER BY enqueued_at_ms, id"));
            while (q.next()) out << q.value(0).toString() + "/" + q.value(1).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    TempHome home;
    QTemporaryDir backendDir;
    std::unique_ptr<localbackend::LocalBackendServer> backend;
    ScriptedHttpServer scripted;
    ManualClock sessionClock{QDateTime::currentDateTime()};
    NoBrowser opener;
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<SupabaseAuthService> auth;
    std::unique_ptr<FastApiClient> real;
    std::unique_ptr<FastApiClient> failing;
    std::unique_ptr<ChatDatabase> database;
    std::unique_ptr<SessionSearchService> sessions;
    QList<int> storeStatuses;
    const QDateTime turnTime{QDate(2026, 12, 14), QTime(9, 30), Qt::UTC};
};

} // namespace

TEST(MemoryRules, SecretsAreReplacedInOrder) {
    const QString aws = QStringLiteral("AKIA") + QString(16, u'Q');
    const struct {
        const char *name;
        QString text;
        QString expected;
    } cases[] = {
        {"empty", "", ""},
        {"nothing secret", "Lunch at noon, bearer of news", "Lunch at noon, bearer of news"},
        {"a token between words", "see " + kJwt + " here", "see [REDACTED_JWT] here"},
        // The token goes first, so the bearer rule finds no credential left.
        {"a bearer token", "Authorization: Bearer " + kJwt, "Authorization: Bearer [REDACTED_JWT]"},
        {"lower-case bearer, two blanks", "use bearer  abcdefghij0123456789 now", "use Bearer [REDACTED] now"},
        {"a bearer value too short", "bearer abc123", "bearer abc123"},
        {"a project key", "key sk-proj-ABCDEFGHIJ0123456789xyz!", "key [REDACTED_KEY]!"},
        {"a provider key", "sk-ant-api03-ABCDEFGHIJKLMNOPQRSTUV", "[REDACTED_KEY]"},
        {"a key too short", "sk-short123", "sk-short123"},
        {"a cloud key id", "id " + aws + ".", "id [REDACTED_AWS_KEY]."},
        {"a cloud key id in lower case", "akia" + QString(16, u'q'), "akia" + QString(16, u'q')},
        {"two of a kind", "sk-" + QString(20, u'a') + " and sk-" + QString(20, u'b'), "[REDACTED_KEY] and [REDACTED_KEY]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactSecrets(c.text), c.expected);
    }
}

TEST(MemoryRules, WhatIsIndexedAndWhatIsSearchedFor) {
    const struct {
        const char *content;
        const char *role;
        bool indexed;
    } turns[] = {
        {"1234567", "user", false},          // 7 characters
        {"12345678", "user", true},          // 8
        {"   1234567   ", "agent", false},   // 7 once trimmed
        {" 123456789 ", "user", true},
        {"A long enough system line", "system", false},
        {"A long enough line", "tool", false},
    };
    for (const auto &t : turns) EXPECT_EQ(isIndexableTurn(t.content, t.role), t.indexed) << t.content << " " << t.role;

    const struct {
        const char *text;
        bool retrieved;
    } messages[] = {
        {"what is my plan", true},            // 15 characters, 4 words
        {"remember the vegetables", false},   // 23 characters, 3 words
        {"a b c d", false},                   // 4 words, 7 characters
        {"  abc  de  fg  hi  ", true},        // 12 characters once trimmed, 4 words
        {"abc de fg h", false},               // 11 characters
        {"one\ttwo\nthree four", true},       // any run of whitespace splits
    };
    for (const auto &m : messages) EXPECT_EQ(shouldRetrieveSession(m.text), m.retrieved) << m.text;
}

TEST(MemoryRules, UserReactionsAreClassifiedByTheirLists) {
    const QString typographic = QStringLiteral("That\u2019s wrong");
    const struct {
        QString text;
        UserSignal signal;
    } cases[] = {
        {"No, use the other account", UserSignal::correction},
        {"no", UserSignal::correction},
        {"  WAIT  ", UserSignal::correction},
        {"nope", UserSignal::neutral},
        {"nothing else, thanks", UserSignal::neutral},
        {"Thanks, but that's wrong", UserSignal::correction},
        {"Actually that's perfect", UserSignal::correction},
        {"Stopwatch app please", UserSignal::correction},
        {"wait \u2014 the other one", UserSignal::correction},
        {"Nicely done", UserSignal::approval},
        {typographic, UserSignal::neutral},
        {"That's wrong", UserSignal::correction},
        {"OK", UserSignal::neutral},
        {"ok thanks", UserSignal::approval},
        {"Great!", UserSignal::approval},
        {"", UserSignal::neutral},
        {"Thanks " + QString(243, u'x'), UserSignal::approval},      // 250 characters
        {"Thanks " + QString(244, u'x'), UserSignal::neutral},       // 251
        {"  no " + QString(246, u'x') + "  ", UserSignal::correction}, // 250 once trimmed
    };
    for (const auto &c : cases) EXPECT_EQ(classifyUserSignal(c.text), c.signal) << c.text.left(40).toStdString();
}

TEST(MemoryRules, TheChipNamesWhatItKnows) {
    const struct {
        QStringList names;
        qsizetype count;
        const char *label;
    } cases[] = {
        {{}, 0, "Used past procedure"},
        {{}, 1, "Used past procedure"},
        {{}, 2, "Used 2 past procedures"},
        {{"Expenses"}, 1, "Used past procedure: Expenses"},
        {{"Expenses"}, 2, "Used 2 past procedures"},
        {{"Expenses", "Travel"}, 2, "Used past procedures: Expenses, Travel"},
        {{"Expenses", "Travel"}, 3, "Used 3 past procedures"},
        {{"A", "B", "C"}, 3, "Used 3 past procedures"},
    };
    for (const auto &c : cases) EXPECT_EQ(skillChipLabel(c.names, c.count), c.label) << c.count;
}

TEST_F(MemoryClientsTest, SignedOutEveryClientAnswersNeutrallyWithoutARequest) {
    IdentityMemoryService identity(*failing);
    UserModelService model(*failing);
    EpisodicSkillService procedures(*failing);
    const AddFactResult added = await(identity.addFact("a1", "Likes tea"));
    EXPECT_EQ(added.error, IdentityMemoryService::kUnavailable);
    EXPECT_FALSE(added.success);
    const FactListing listing = await(identity.listFactsDetailed("a1"));
    EXPECT_EQ(listing.error, IdentityMemoryService::kUnavailable);
    EXPECT_TRUE(listing.facts.isEmpty());
    EXPECT_FALSE(await(identity.deleteFact("a1", "f1")));
    EXPECT_FALSE(await(identity.wipeAll("a1")));
    EXPECT_TRUE(await(sessions->search("a1", 9, "what did we decide about the logo")).isEmpty());
    EXPECT_FALSE(await(sessions->deleteTurn("a1", "t1")));
    EXPECT_EQ(await(sessions->drainPending()), 0);
    EXPECT_FALSE(await(model.fetch()).exists);
    const RefreshOutcome outcome = await(model.refresh({{"user", "Hello there", std::nullopt, "2026-12-14T09:00:00Z"}}));
    EXPECT_FALSE(outcome.updated);
    EXPECT_EQ(outcome.reason, "Backend not reachable.");
    EXPECT_EQ(await(model.dismiss("tea", "interests")), std::nullopt);
    EXPECT_FALSE(await(model.wipe()));
    EXPECT_TRUE(await(procedures.listSkills("a1")).isEmpty());
    EXPECT_TRUE(await(procedures.search("a1", "how do I file expenses")).isEmpty());
    EXPECT_EQ(await(procedures.scoreSkill("a1", "s1", 1, false)), std::nullopt);
    EXPECT_FALSE(await(procedures.autoGenerate("a1", {"Do it", "Done", {{"t", "{}", "ok"}}})));
    EXPECT_FALSE(await(procedures.deleteSkill("a1", "s1")));
    // Offline, a turn is queued (redacted) and nothing is sent.
    EXPECT_FALSE(await(sessions->indexTurn("a1", "my key is sk-" + QString(24, u'k'), "user", turnTime, "m1")));
    EXPECT_TRUE(scripted.requests().isEmpty());
    EXPECT_EQ(queueOnDisk(), QStringList{"my key is [REDACTED_KEY]/0"});
}

TEST_F(MemoryClientsTest, AQueuedTurnIsSentAfterTheNextGoodPostOldestFirst) {
    signIn();
    scriptStores({503, 503});
    EXPECT_FALSE(await(sessions->indexTurn("a1", "  first turn, token " + kJwt + "  ", "user", turnTime, "m1")));
    EXPECT_FALSE(await(sessions->indexTurn("a2", "second turn of another agent", "agent", turnTime.addSecs(5))));
    // Both were tried, failed, and wait redacted and trimmed.
    EXPECT_EQ(queueOnDisk(), (QStringList{"first turn, token [REDACTED_JWT]/0", "second turn of another agent/0"}));
    EXPECT_FALSE(await(sessions->indexTurn("a1", "short", "user", turnTime)));  // not indexable: not even queued
    EXPECT_EQ(queueOnDisk().size(), 2);

    EXPECT_TRUE(await(sessions->indexTurn("a1", "the third turn goes through", "user", turnTime.addSecs(9), "m3")));
    ASSERT_TRUE(spinUntil([&] { return queueOnDisk().isEmpty() && !sessions->isDraining(); }));
    EXPECT_EQ(storedContents(), (QStringList{"first turn, token [REDACTED_JWT]", "second turn of another agent",
                                             "the third turn goes through", "first turn, token [REDACTED_JWT]",
                                             "second turn of another agent"}));
    // The queued turn keeps its agent, role, turn id and time (in UTC); keys in order.
    const RecordedRequest &queued = scripted.requests()[3];
    EXPECT_EQ(queued.body, QByteArray(R"({"agent_id":"a1","role":"user","content":"first turn, token [REDACTED_JWT]",)"
                                      R"("turn_id":"m1","timestamp":"2026-12-14T09:30:00.000Z"})"));
    const QJsonObject second = QJsonDocument::fromJson(scripted.requests()[4].body).object();
    EXPECT_EQ(second.value("agent_id"), "a2");
    EXPECT_EQ(second.value("role"), "agent");
    EXPECT_FALSE(second.contains("turn_id"));
}

TEST_F(MemoryClientsTest, ADrainStopsAtTheFirstFailureAndCountsAnAttempt) {
    for (const char *text : {"queued turn one", "queued turn two", "queued turn three"})
        EXPECT_FALSE(await(sessions->indexTurn("a1", text, "user", turnTime)));
    signIn();
    scriptStores({200, 500});
    EXPECT_EQ(await(sessions->drainPending()), 1);
    EXPECT_EQ(storedContents(), (QStringList{"queued turn one", "queued turn two"}));
    EXPECT_EQ(queueOnDisk(), (QStringList{"queued turn two/1", "queued turn three/0"}));

    // Only one drain at a time: a second one asked for while the first waits
    // on the backend returns at once without loading anything.
    scripted.route("POST", "/memory/turns/store", [](const RecordedRequest &) {
        ScriptedResponse r = ScriptedResponse::json(200, "{}");
        r.held = true;
        return r;
    });
    auto first = sessions->drainPending();
    ASSERT_TRUE(spinUntil([&] { return storedContents().size() == 3; }));
    EXPECT_TRUE(sessions->isDraining());
    EXPECT_EQ(await(sessions->drainPending()), 0);
    scripted.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return storedContents().size() == 4; }));
    scripted.releaseHeld();
    EXPECT_EQ(await(std::move(first)), 2);
    EXPECT_EQ(storedContents().mid(2), (QStringList{"queued turn two", "queued turn three"}));
    EXPECT_TRUE(queueOnDisk().isEmpty());
}

TEST_F(MemoryClientsTest, ARestartOverTheSameFilesKeepsTheQueue) {
    EXPECT_FALSE(await(sessions->indexTurn("a1", "kept across a restart", "user", turnTime, "m1")));
    openQueue();  // a new start of the app over the same database file
    EXPECT_EQ(queueOnDisk(), QStringList{"kept across a restart/0"});
    signIn();
    scriptStores({});
    EXPECT_EQ(await(sessions->drainPending()), 1);
    EXPECT_EQ(storedContents(), QStringList{"kept across a restart"});
}

TEST_F(MemoryClientsTest, FailuresBecomeReadableResults) {
    signIn();
    IdentityMemoryService identity(*failing);
    scripted.route("POST", "/memory/identity/a1", ScriptedResponse::json(500, R"({"detail":"index down"})"));
    EXPECT_EQ(await(identity.addFact("a1", "  Lives in Oslo \n")).error, QStringLiteral(R"(HTTP 500: {"detail":"index down"})"));
    EXPECT_EQ(scripted.requests().last().body, R"({"content":"Lives in Oslo"})");
    EXPECT_EQ(await(identity.addFact("a1", " \n ")).error, "Empty content");
    EXPECT_EQ(scripted.requests().size(), 1);

    scripted.route("GET", "/memory/identity/a1",
                   ScriptedResponse::json(200, R"([{"id":"f1","content":"Likes tea"},3,"x"])"));
    const FactListing one = await(identity.listFactsDetailed("a1"));
    ASSERT_EQ(one.facts.size(), 1);
    EXPECT_EQ(one.facts[0].content, "Likes tea");
    EXPECT_EQ(one.facts[0].createdAt, std::nullopt);
    scripted.route("GET", "/memory/identity/a1",
                   ScriptedResponse::json(200, R"([{"id":"f1","content":"Likes tea"},{"id":"f2","content":"x","created_at":5}])"));
    const FactListing broken = await(identity.listFactsDetailed("a1"));
    EXPECT_TRUE(broken.facts.isEmpty());
    EXPECT_TRUE(broken.error.has_value());

    scripted.route("POST", "/memory/search", ScriptedResponse::json(200, R"({"hits":"none"})"));
    EXPECT_TRUE(await(sessions->search("a1", 9, "anything at all here")).isEmpty());
    scripted.route("POST", "/memory/search", ScriptedResponse::json(200, R"({"hits":[{"id":"h","content":"c","score":1}]})"));
    const QList<SessionHit> hits = await(sessions->search("a1", 9, "anything at all here"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].score, 1.0);

    EpisodicSkillService procedures(*failing);
    scripted.route("GET", "/memory/skills/a1", ScriptedResponse::json(200, R"([{"id":"s1","name":7}])"));
    LogCapture logs;
    EXPECT_TRUE(await(procedures.listSkills("a1")).isEmpty());
    EXPECT_TRUE(logs.containsPart("[EpisodicSkill] listSkills unexpected"));
    scripted.route("POST", "/memory/skills/a1/s1/score", ScriptedResponse::json(200, R"({"id":"s1","score":2.9})"));
    EXPECT_EQ(await(procedures.scoreSkill("a1", "s1", 1, false))->score, 2);
    scripted.route("POST", "/memory/skills/a1/auto-generate", ScriptedResponse::json(200, R"({"created":"true"})"));
    EXPECT_FALSE(await(procedures.autoGenerate("a1", {"Do it", "Done", {}})));
    scripted.route("POST", "/memory/skills/a1/search", ScriptedResponse::json(200, R"({"hits":[{"similarity":0.9}]})"));
    const QList<SkillHit> skillHits = await(procedures.search("a1", "file my expenses"));
    ASSERT_EQ(skillHits.size(), 1);
    EXPECT_TRUE(skillHits[0].skill.id.isEmpty());
    const qsizetype before = scripted.requests().size();
    EXPECT_TRUE(await(procedures.search("a1", "   ")).isEmpty());
    EXPECT_EQ(scripted.requests().size(), before);

    UserModelService model(*failing);
    scripted.route("GET", "/memory/user-model",
                   ScriptedResponse::json(200, R"({"conclusions":{"interests":["chess","go",3]},"version":2.0,"exists":"true"})"));
    const UserModelState state = await(model.fetch());
    EXPECT_EQ(state.version, 2);
    EXPECT_FALSE(state.exists);
    EXPECT_EQ(state.stringList("interests"), (QStringList{"chess", "go"}));
    scripted.route("POST", "/memory/user-model/refresh", ScriptedResponse::json(503, "{}"));
    const RefreshOutcome failed = await(model.refresh({}));
    EXPECT_FALSE(failed.updated);
    ASSERT_TRUE(failed.reason.has_value());
    EXPECT_TRUE(failed.reason->startsWith("Refresh failed: ")) << failed.reason->toStdString();
}

TEST_F(MemoryClientsTest, IdsInPathsAreEncodedSoTheyNameOneResource) {
    signIn();
    IdentityMemoryService identity(*failing);
    EpisodicSkillService procedures(*failing);
    scripted.route("DELETE", "/memory/identity/team%2Fa%20b%3Fx/f%2F1", ScriptedResponse::json(200, "{}"));
    EXPECT_TRUE(await(identity.deleteFact("team/a b?x", "f/1")));
    scripted.route("DELETE", "/memory/skills/a%231/s1", ScriptedResponse::json(200, "{}"));
    EXPECT_TRUE(await(procedures.deleteSkill("a#1", "s1")));

    // Against the backend: facts of agent "a/b" are not those of agent "a".
    IdentityMemoryService cloud(*real);
    EXPECT_TRUE(await(cloud.addFact("a/b", "Belongs to a slash agent")).success);
    EXPECT_TRUE(await(cloud.listFacts("a")).isEmpty());
    ASSERT_EQ(await(cloud.listFacts("a/b")).size(), 1);
}

TEST_F(MemoryClientsTest, TextSentForProceduresAndTheUserModelIsRedacted) {
    signIn();
    EpisodicSkillService procedures(*failing);
    UserModelService model(*failing);
    scripted.route("POST", "/memory/skills/a1/auto-generate", ScriptedResponse::json(200, R"({"created":true})"));
    scripted.route("POST", "/memory/user-model/refresh", ScriptedResponse::json(200, R"({"updated":false,"reason":null})"));
    const QString key = "sk-" + QString(24, u'z');
    EXPECT_TRUE(await(procedures.autoGenerate(
        "a1", {"deploy with " + key, "Deployed using Bearer abcdefghijklmnop1234", {{"shell", "{token: " + kJwt + "}", "ok"}}})));
    const RefreshOutcome outcome = await(model.refresh({{"user", "my key " + key, "Ada", "2026-12-14T09:00:00Z"}}));
    EXPECT_FALSE(outcome.updated);
    EXPECT_EQ(outcome.reason, std::nullopt);
    for (const auto &r : scripted.requests()) {
        EXPECT_FALSE(r.body.contains(key.toUtf8())) << r.body.toStdString();
        EXPECT_FALSE(r.body.contains(kJwt.toUtf8())) << r.body.toStdString();
        EXPECT_FALSE(r.body.contains("abcdefghijklmnop1234")) << r.body.toStdString();
    }
    EXPECT_TRUE(scripted.requests()[0].body.contains("[REDACTED_KEY]"));
    EXPECT_TRUE(scripted.requests()[1].body.contains(R"("agent_name":"Ada")"));
}

TEST_F(MemoryClientsTest, TheBackendKeepsEachUsersMemoryApart) {
    const QString first = signIn();
    IdentityMemoryService identity(*real);
    SessionSearchService search(*real, *database);
    UserModelService model(*real);
    EpisodicSkillService procedures(*real);
    ASSERT_TRUE(await(identity.addFact("a1", "Lives in Oslo")).success);
    EXPECT_TRUE(await(search.indexTurn("a1", "We chose the blue logo for the launch", "user", turnTime, "m1")));
    EXPECT_TRUE(await(search.indexTurn("a1", "The budget meeting moved to Friday", "agent", turnTime, "m2")));
    ASSERT_TRUE(spinUntil([&] { return !search.isDraining(); }));
    const QList<SessionHit> hits = await(search.search("a1", 9, "which logo did we choose"));
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits[0].content, "We chose the blue logo for the launch");
    EXPECT_EQ(hits[0].role, "user");
    EXPECT_EQ(hits[0].turnId, "m1");
    const QList<SessionHit> exact = await(search.search("a1", 9, "blue logo launch"));
    ASSERT_EQ(exact.size(), 1);
    EXPECT_GE(*exact[0].score, SessionSearchService::kHitFloor);
    EXPECT_TRUE(await(search.search("a2", 9, "blue logo launch")).isEmpty());
    EXPECT_TRUE(await(search.deleteTurn("a1", exact[0].id)));
    EXPECT_TRUE(await(search.search("a1", 9, "blue logo launch")).isEmpty());

    const RefreshOutcome refreshed = await(model.refresh({
        {"user", "I prefer short answers about chess openings.", "Ada", "2026-12-14T09:00:00Z"},
        {"user", "More chess openings please?", "Ada", "2026-12-14T09:01:00Z"},
    }));
    ASSERT_TRUE(refreshed.updated);
    ASSERT_TRUE(refreshed.userModel);
    EXPECT_TRUE(refreshed.userModel->exists);
    EXPECT_TRUE(refreshed.userModel->stringList("interests").contains("chess"));
    const auto dismissed = await(model.dismiss("chess", "interests"));
    ASSERT_TRUE(dismissed);
    EXPECT_FALSE(dismissed->stringList("interests").contains("chess"));

    ASSERT_TRUE(await(procedures.autoGenerate(
        "a1", {"File my travel expenses", "Filed.", {{"receipts", "{month: May}", "3"}, {"expenses", "{}", "ok"}}})));
    const QList<SkillHit> found = await(procedures.search("a1", "file travel expenses"));
    ASSERT_EQ(found.size(), 1);
    const QString skillId = found[0].skill.id;
    EXPECT_EQ(found[0].skill.toolsUsed, (QStringList{"receipts", "expenses"}));
    const auto scored = await(procedures.scoreSkill("a1", skillId, -2, true));
    ASSERT_TRUE(scored);
    EXPECT_EQ(scored->score, -2);
    EXPECT_EQ(scored->correctionsCount, 1);

    // Another user signs in on the same device and backend: nothing of the first.
    signOut();
    signIn();
    EXPECT_TRUE(await(identity.listFacts("a1")).isEmpty());
    EXPECT_TRUE(await(search.search("a1", 9, "budget meeting Friday")).isEmpty());
    EXPECT_FALSE(await(model.fetch()).exists);
    EXPECT_TRUE(await(procedures.listSkills("a1")).isEmpty());
    EXPECT_EQ(await(procedures.scoreSkill("a1", skillId, 1, false)), std::nullopt);
    EXPECT_FALSE(await(procedures.deleteSkill("a1", skillId)));
    EXPECT_TRUE(await(identity.wipeAll("a1")));  // wipes nothing of the first user's
    signOut();
    ASSERT_TRUE(await(auth->signIn(first, "secret1")).ok);
    ASSERT_EQ(await(identity.listFacts("a1")).size(), 1);
    EXPECT_EQ(await(procedures.listSkills("a1")).size(), 1);
}

TEST_F(MemoryClientsTest, ScoresFollowTheUsersReactionOneAfterAnother) {
    signIn();
    scripted.route("POST", "/memory/skills/a1/s1/score", ScriptedResponse::json(200, R"({"id":"s1"})"));
    scripted.route("POST", "/memory/skills/a1/s2/score", ScriptedResponse::json(503, "{}"));
    auto procedures = std::make_shared<EpisodicSkillService>(*failing);
    SkillCorrectionDetector detector(procedures);
    const struct {
        ExplicitSkillSignal signal;
        QByteArray body;
    } explicitCases[] = {
        {ExplicitSkillSignal::confirmedAsIs, R"({"delta":1,"correction":false})"},
        {ExplicitSkillSignal::modified, R"({"delta":-2,"correction":true})"},
        {ExplicitSkillSignal::declined, R"({"delta":-1,"correction":true})"},
    };
    for (const auto &c : explicitCases) {
        const qsizetype before = scripted.requests().size();
        await(detector.applyExplicitSignal("a1", c.signal, {"s1", "s2"}));
        ASSERT_EQ(scripted.requests().size(), before + 2);  // the failing second is still tried
        EXPECT_EQ(scripted.requests()[before].path, "/memory/skills/a1/s1/score");
        EXPECT_EQ(scripted.requests()[before + 1].path, "/memory/skills/a1/s2/score");
        EXPECT_EQ(scripted.requests()[before].body, c.body);
    }
    Message reply;
    reply.role = MessageRole::agent;
    const qsizetype before = scripted.requests().size();
    await(detector.handleUserTurn("a1", reply, "no, the other one"));  // no injected ids: nothing
    reply.injectedSkillIds = {"s1"};
    await(detector.handleUserTurn("a1", reply, "Where is the file?"));  // neutral: nothing
    EXPECT_EQ(scripted.requests().size(), before);
    await(detector.handleUserTurn("a1", reply, "thanks!"));
    await(detector.handleUserTurn("a1", reply, "That's wrong"));
    ASSERT_EQ(scripted.requests().size(), before + 2);
    EXPECT_EQ(scripted.requests()[before].body, R"({"delta":1,"correction":false})");
    EXPECT_EQ(scripted.requests()[before + 1].body, R"({"delta":-1,"correction":true})");
}

TEST_F(MemoryClientsTest, TheSummaryIsTheModelsCleanedSentenceOrNothing) {
    ScriptedHttpServer model;
    ASSERT_TRUE(model.listen());
    qputenv("ANTHROPIC_BASE_URL", model.baseUrl().toString().toUtf8());
    QString answer;
    model.route("POST", "/v1/messages", [&answer](const RecordedRequest &) {
        const QJsonObject body{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", answer}}}},
                               {"usage", QJsonObject{{"input_tokens", 5}, {"output_tokens", 5}}},
                               {"stop_reason", "end_turn"}};
        return ScriptedResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    });
    const QList<SessionHit> hits{{"h1", "We chose the blue logo.", 0.9, QString("user")},
                                 {"h2", "No role on this one.", 0.9, std::nullopt}};
    const struct {
        const char *name;
        QString reply;
        std::optional<QString> summary;
    } cases[] = {
        {"plain", "  The user chose the blue logo.  ", QString("The user chose the blue logo.")},
        {"fenced with a language", "```text\nThe user chose the blue logo.\n```", QString("The user chose the blue logo.")},
        {"fence without a line break", "```The user chose blue.```", QString("The user chose blue.")},
        {"refusal", "(no relevant context)", std::nullopt},
        {"fenced refusal", "```\n(no relevant context)\n```", std::nullopt},
        {"JSON object", R"({"summary":"x"})", std::nullopt},
        {"JSON list in a fence", "```json\n[\"x\"]\n```", std::nullopt},
        {"empty", "   ", std::nullopt},
    };
    L3HitSummariser summariser(std::make_shared<ClaudeLlmService>("k"), [] { return true; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.reply;
        LogCapture logs;
        EXPECT_EQ(await(summariser.summarise(hits, "  Which logo did we pick?  ")), c.summary);
        if (c.reply.contains(u'{') || c.reply.contains(u'[')) {
            EXPECT_TRUE(logs.contains("[WARN] [L3Summariser] summarise returned structured output, falling back to raw lines."));
        }
    }
    const QJsonObject sent = QJsonDocument::fromJson(model.requests().last().body).object();
    EXPECT_TRUE(sent.value("model").toString().startsWith("claude-haiku-4-5"));  // the API names its dated release
    const QByteArray raw = model.requests().last().body;
    EXPECT_TRUE(raw.contains(R"(Current user message:\nWhich logo did we pick?\n\nExcerpts from past conversations:\n- [user] We chose the blue logo.)"));
    EXPECT_FALSE(raw.contains("No role on this one"));
    EXPECT_TRUE(raw.contains("You are a memory summariser for an AI assistant."));

    // Without a key for the service's own provider, and for hits without a
    // role, no call is made.
    const qsizetype calls = model.requests().size();
    L3HitSummariser unkeyed(std::make_shared<ClaudeLlmService>("k"), [] { return false; });
    EXPECT_EQ(await(unkeyed.summarise(hits, "Which logo did we pick?")), std::nullopt);
    EXPECT_EQ(await(summariser.summarise({hits[1]}, "Which logo did we pick?")), std::nullopt);
    EXPECT_EQ(await(summariser.summarise(hits, "   ")), std::nullopt);
    EXPECT_EQ(model.requests().size(), calls);
    qunsetenv("ANTHROPIC_BASE_URL");
}

// "Forget about me" removes the agent's facts, its indexed turns, its turns
// still queued here and what it remembered on this device only, and leaves
// other agents (and the entries every agent shares) alone; success is told
// only when every part went, else the parts kept are named.
TEST_F(MemoryClientsTest, ForgettingAnAgentDeletesEveryPartOrSaysWhatWasKept) {
    signIn();
    IdentityMemoryService identity(*real);
    SessionSearchService index(*real, *database);
    AppState app;
    LegacyMemoryNotifier &device = app.read(memoryProvider);
    for (const char *agent : {"a1", "a2"}) {
        ASSERT_TRUE(await(identity.addFact(agent, "Likes green tea")).success);
        ASSERT_TRUE(await(index.indexTurn(agent, "We talked about green tea at length", "user", turnTime)));
        // As memory_remember keeps a fact when cloud memory cannot be reached.
        await(device.addMemory(agent, "Drinks it without sugar", MemoryType::fact));
    }
    // A turn that could not be posted waits in the queue.
    scriptStores({500});
    ASSERT_FALSE(await(sessions->indexTurn("a1", "A queued remark about green tea", "user", turnTime)));
    ASSERT_EQ(queueOnDisk().size(), 1);

    const ForgetOutcome outcome = await(forgetAgentMemory(identity, index, *database, device, "a1"));
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.notice(), "All memories for this agent have been forgotten.");
    EXPECT_EQ(outcome.deviceMemories, 1);
    QStringList owners;
    for (const MemoryEntry &e : device.entries()) owners << e.agentId;
    EXPECT_EQ(owners, QStringList({"system", "system", "a2"}));
    const QString stored = app.preferences().getString(LegacyMemoryNotifier::kStorageKey).value_or(QString());
    EXPECT_FALSE(stored.contains(R"("agentId":"a1")")) << stored.toStdString();
    EXPECT_TRUE(queueOnDisk().isEmpty());
    EXPECT_TRUE(await(identity.listFacts("a1")).isEmpty());
    EXPECT_TRUE(await(index.search("a1", 25, "green tea")).isEmpty());
    EXPECT_EQ(await(identity.listFacts("a2")).size(), 1);
    EXPECT_EQ(await(index.search("a2", 25, "green tea")).size(), 1);

    // The backend refusing the deletes: the queue still goes, and the notice
    // names what was kept instead of claiming success.
    scripted.route("DELETE", "/memory/identity/a2", ScriptedResponse::json(500, R"({"detail":"down"})"));
    scripted.route("DELETE", "/memory/turns/a2", ScriptedResponse::json(503, R"({"detail":"down"})"));
    IdentityMemoryService downIdentity(*failing);
    SessionSearchService downIndex(*failing, *database);
    const ForgetOutcome failed = await(forgetAgentMemory(downIdentity, downIndex, *database, device, "a2"));
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.queuedTurns);
    EXPECT_EQ(failed.notice(),
              "Could not forget everything — still kept: saved facts, indexed chat turns. Try again later.");
    EXPECT_EQ(await(identity.listFacts("a2")).size(), 1);
}

} // namespace memory_clients_test
