/*
 * Checks the Supabase client and the auth service on top of it, from sign-up and session restore
 * to table requests. Tests that need real behaviour run against a local backend with the secure
 * store; those that need exact or broken replies use a scripted server. The restore tests add an
 * in-memory session store that the test can look into. The usual path is sign-in, a session held
 * by the client, an announced state change, and then requests that carry the access token. Clients
 * with a stored session must be initialised first, since that is what loads it and starts its
 * refresh.
 */
#include "core/auth/auth_state_stream.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_config.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/clock.h"
#include "core/platform/url_opener.h"

#include "support/async.h"
#include "support/await_failure.h"
#include "support/backend_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace supabase_client_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Keeps the address of each attempt so a test can take its query apart. The false it returns lets
// a test see how a sign-in reports a browser that did not start.
class CapturingOpener : public UrlOpener {
public:
    bool open(const QUrl &url) override {
        opened << url;
        return false;  // as if no browser could be started
    }
    QList<QUrl> opened;
};

// Records the events announced after it was made; earlier ones, such as the initial session of an
// initialised client, are not in the list. The connection hangs on `context`, so it ends with this
// object and the lambda cannot outlive the list it writes to.
struct Events {
    explicit Events(SupabaseClient &client) {
        QObject::connect(&client, &SupabaseClient::authStateChanged, &context,
                         [this](const AuthState &s) { list << s.event; });
    }
    QObject context;
    QList<AuthChangeEvent> list;
};

class SupabaseClientTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        // The base class goes first. After it, the secure store is emptied, because a session
        // saved by an earlier test would be restored by the next client.
        LocalBackendSuite::SetUp();
        await(SecureSessionStorage().clear());
    }
    // Every client gets its own storage object over the same secure store. A second client
    // therefore finds the session of the first, which is how a restart is played.
    std::unique_ptr<SupabaseClient> newClient() {
        return std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(),
                                                std::make_unique<SecureSessionStorage>(), clock);
    }
    // Starts at the real time, so expiries taken from the backend's replies lie ahead of it until
    // a test moves the clock.
    ManualClock clock{QDateTime::currentDateTime()};
    CapturingOpener opener;
};

} // namespace

TEST_F(SupabaseClientTest, SignUpSignInAndRestartRestoresTheSession) {
    const QString email = uniqueEmail();
    auto client = newClient();
    await(client->initialize());
    SupabaseAuthService auth(*client, opener);
    EXPECT_FALSE(auth.isAuthenticated());
    EXPECT_FALSE(auth.currentUser().has_value());
    // With nothing stored, initialisation still announces an initial state, just without a
    // session.
    EXPECT_EQ(auth.latestState().event, AuthChangeEvent::initialSession);
    // Made after initialisation, so the list below holds only what sign-up and sign-in announce.
    Events events(*client);

    LogCapture logs;
    // Signing up does not sign the user in: the event list further down has a single signedIn,
    // from the sign-in itself.
    EXPECT_TRUE(await(auth.signUp(email, QStringLiteral("secret1"))).ok);
    EXPECT_TRUE(logs.contains(QStringLiteral("[INFO] [SupaAuth] Sign up succeeded")));
    // The backend e-mails a confirmation link back into the app.
    const QUrl link = backend().waitForLink(QStringLiteral("signup"));
    EXPECT_EQ(link.scheme(), QStringLiteral("corvanell"));

    const AuthResult signedIn = await(auth.signIn(email, QStringLiteral("secret1")));
    EXPECT_TRUE(signedIn.ok);
    EXPECT_FALSE(signedIn.error.has_value());
    EXPECT_TRUE(logs.contains(QStringLiteral("[INFO] [SupaAuth] Sign in succeeded")));
    EXPECT_FALSE(logs.containsPart(email));  // the address is personal data
    ASSERT_TRUE(auth.isAuthenticated());
    EXPECT_EQ(auth.currentUser()->email, email);
    EXPECT_EQ(events.list, QList<AuthChangeEvent>{AuthChangeEvent::signedIn});
    const QString userId = auth.currentUser()->id;

    // A new process: a new client over the same secure store.
    client.reset();
    auto restarted = newClient();
    await(restarted->initialize());
    ASSERT_TRUE(restarted->currentUser().has_value());
    EXPECT_EQ(restarted->currentUser()->id, userId);
    // The restored user is there as soon as initialisation completes, from stored data and before
    // a new access token exists.
    EXPECT_EQ(restarted->latestState().event, AuthChangeEvent::initialSession);
    EXPECT_TRUE(restarted->latestState().session.has_value());
    // The fresh access token follows in the background.
    ASSERT_TRUE(spinUntil([&] { return restarted->latestState().event == AuthChangeEvent::tokenRefreshed; }));
    EXPECT_FALSE(restarted->currentAccessToken().isEmpty());
    const AuthUser fetched = await(restarted->getUser());
    EXPECT_EQ(fetched.email, email);

    // The access token is never written down.
    SecureSessionStorage storage;
    // Loaded through a separate storage object, so this shows what was really written and not what
    // the client holds in memory.
    const auto stored = await(storage.load());
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->accessToken.isEmpty());
    EXPECT_FALSE(stored->refreshToken.isEmpty());
    // The refreshed session is kept after it is announced; the test ends
    // only once that write has been answered, so no coroutine is left
    // waiting on the keyring (a leak the sanitizer pass would report).
    EXPECT_TRUE(spinUntil([] { return SecureStorageService::waitingOperations() == 0; }));
}

TEST_F(SupabaseClientTest, WrongPasswordGivesTheBackendsOwnMessage) {
    const QString email = uniqueEmail();
    auto client = newClient();
    await(client->initialize());
    SupabaseAuthService auth(*client, opener);
    ASSERT_TRUE(await(auth.signUp(email, QStringLiteral("secret1"))).ok);

    LogCapture logs;
    // The account exists, so the password is the only thing wrong and the message comes from the
    // backend's reply.
    const AuthResult result = await(auth.signIn(email, QStringLiteral("wrong-password")));
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_FALSE(result.error->isEmpty());
    // The user sees the backend's words alone; the prefix is added only in the log line. For
    // failures without a backend reply the prefix is part of the error, as the test of the
    // unconfigured client shows.
    EXPECT_FALSE(result.error->startsWith(QStringLiteral("Sign in failed")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WARN] [SupaAuth] Sign in failed: ") + *result.error))
        << logs.lines().join('\n').toStdString();
    EXPECT_FALSE(auth.isAuthenticated());
}

TEST_F(SupabaseClientTest, TokenIsRefreshedBeforeItExpires) {
    auto client = newClient();
    await(client->initialize());
    SupabaseAuthService auth(*client, opener);
    const QString email = uniqueEmail();
    // An ASSERT inside the helper returns from the helper alone. This wrapper stops the test as
    // well, which would otherwise go on without a signed-in user.
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(auth, email));
    const QString before = client->currentAccessToken();
    Events events(*client);

    // Moving the clock is all it takes: the client compares the expiry with the injected clock and
    // refreshes before it sends the request.
    clock.advance(std::chrono::hours(2));  // past the access token's hour
    EXPECT_EQ(await(client->getUser()).email, email);
    // Exactly one refresh is announced, and no second sign-in.
    EXPECT_EQ(events.list, QList<AuthChangeEvent>{AuthChangeEvent::tokenRefreshed});
    EXPECT_NE(client->currentAccessToken(), before);
}

TEST_F(SupabaseClientTest, FailedSignOutIsLoggedAndEndsTheLocalSession) {
    // A backend of its own, because the test stops it; stopping the one shared by the suite would
    // fail the tests after this one.
    LocalBackend own;
    ASSERT_TRUE(own.start({QStringLiteral("--password-iterations"), QStringLiteral("1000")}));
    SupabaseClient client(own.url(), own.anonKey(), std::make_unique<SecureSessionStorage>(), clock);
    await(client.initialize());
    SupabaseAuthService auth(client, opener);
    const QString email = uniqueEmail();
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(auth, email));
    own.stop();

    LogCapture logs;
    // The backend is gone, so the request cannot succeed. The failure is logged, yet the user is
    // signed out locally and the stored session is deleted; otherwise the next start would bring
    // it back.
    await(auth.signOut());
    EXPECT_TRUE(logs.contains(QStringLiteral("[ERROR] [SupaAuth] Sign out failed")));
    EXPECT_FALSE(logs.containsPart(QStringLiteral("Signed out")));
    EXPECT_FALSE(auth.isAuthenticated());
    EXPECT_EQ(client.latestState().event, AuthChangeEvent::signedOut);
    EXPECT_FALSE(await(SecureSessionStorage().load()).has_value());
}

TEST_F(SupabaseClientTest, AStateListenerGetsTheLatestStateFirstThenEachChange) {
    auto client = newClient();
    await(client->initialize());
    SupabaseAuthService auth(*client, opener);
    // The sign-in happens before anyone listens, so the first event the listener gets has to be a
    // replay of the latest state.
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(auth, uniqueEmail()));
    AuthStateStream stream(auth);
    QList<AuthChangeEvent> events;
    QList<bool> withSession;
    QObject context;
    stream.listen(&context, [&](const AuthState &s) {
        events << s.event;
        withSession << s.session.has_value();
    });
    // Checked without spinning the event loop in between: listen calls back before it returns.
    ASSERT_EQ(events.size(), 1);  // the latest state, at once
    EXPECT_EQ(events.first(), AuthChangeEvent::signedIn);
    EXPECT_TRUE(withSession.first());
    await(auth.signOut());
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.last(), AuthChangeEvent::signedOut);
    // The sign-out event carries no session, so a listener can go by the state alone.
    EXPECT_FALSE(withSession.last());
}

TEST_F(SupabaseClientTest, SignOutSucceedsAndOAuthReturnsOkWithoutABrowser) {
    auto client = newClient();
    await(client->initialize());
    SupabaseAuthService auth(*client, opener);
    const QString email = uniqueEmail();
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(auth, email));
    LogCapture logs;
    await(auth.signOut());
    EXPECT_TRUE(logs.contains(QStringLiteral("[INFO] [SupaAuth] Signed out")));
    EXPECT_FALSE(auth.isAuthenticated());

    const AuthResult oauth = await(auth.signInWithOAuth(QStringLiteral("google")));
    // Ok means that the sign-in was begun, not that a user is signed in. It holds even though the
    // opener reported that no browser could be started.
    EXPECT_TRUE(oauth.ok);
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrlQuery q(opener.opened.first());
    EXPECT_EQ(opener.opened.first().path(), QStringLiteral("/auth/v1/authorize"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
              QStringLiteral("corvanell://auth-callback"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
    // A SHA-256 hash has 32 bytes, which is 43 characters in base64url without padding.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    // The client goes on waiting for the code that the callback address would bring, although no
    // browser opened.
    EXPECT_TRUE(client->hasPendingCodeExchange());
}

TEST_F(SupabaseClientTest, TablesRoundTripPerUserWithTheWholeConflictKey) {
    auto client = newClient();
    await(client->initialize());
    SupabaseAuthService auth(*client, opener);
    const QString ann = uniqueEmail();
    const QString bob = uniqueEmail();
    ASSERT_TRUE(await(auth.signUp(ann, QStringLiteral("secret1"))).ok);
    ASSERT_TRUE(await(auth.signUp(bob, QStringLiteral("secret1"))).ok);

    // Puts the name both in its own column and inside the JSON payload, so one row shows that
    // plain and nested values survive the round trip.
    const auto row = [](const QString &userId, const QString &id, const QString &name) {
        QJsonObject r;
        r.insert(QStringLiteral("user_id"), userId);
        r.insert(QStringLiteral("id"), id);
        r.insert(QStringLiteral("name"), name);
        r.insert(QStringLiteral("payload"), QJsonObject{{QStringLiteral("name"), name}});
        return r;
    };
    // The table's key is the pair of user and record id. Both are needed as the conflict target,
    // since two users may use the same record id.
    const QStringList key{QStringLiteral("user_id"), QStringLiteral("id")};

    ASSERT_TRUE(await(auth.signIn(ann, QStringLiteral("secret1"))).ok);
    const QString annId = client->currentUser()->id;
    // The two rows go in by separate requests, a1 before a2; the order check further down relies
    // on that.
    await(client->upsert(QStringLiteral("agents"), QJsonArray{row(annId, QStringLiteral("a1"), QStringLiteral("Ann's"))}, key));
    await(client->upsert(QStringLiteral("agents"), QJsonArray{row(annId, QStringLiteral("a2"), QStringLiteral("Second"))}, key));
    // A conflict target of the id alone does not name the table's key.
    EXPECT_TRUE(awaitThrows<BackendError>(client->upsert(QStringLiteral("agents"),
                                      QJsonArray{row(annId, QStringLiteral("a1"), QStringLiteral("x"))},
                                      {QStringLiteral("id")})));
    await(auth.signOut());

    // The same record id under another user is another row.
    ASSERT_TRUE(await(auth.signIn(bob, QStringLiteral("secret1"))).ok);
    const QString bobId = client->currentUser()->id;
    await(client->upsert(QStringLiteral("agents"), QJsonArray{row(bobId, QStringLiteral("a1"), QStringLiteral("Bob's"))}, key));
    // Same user and same id as the line above, so this replaces Bob's row instead of adding one.
    await(client->upsert(QStringLiteral("agents"), QJsonArray{row(bobId, QStringLiteral("a1"), QStringLiteral("Bob's v2"))}, key));
    const QJsonArray bobs = await(client->select(QStringLiteral("agents"), {{QStringLiteral("user_id"), bobId}},
                                                 TableOrder{QStringLiteral("created_at"), true, true}));
    ASSERT_EQ(bobs.size(), 1);
    EXPECT_EQ(bobs.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Bob's v2"));
    await(auth.signOut());

    ASSERT_TRUE(await(auth.signIn(ann, QStringLiteral("secret1"))).ok);
    QJsonArray anns = await(client->select(QStringLiteral("agents"), {{QStringLiteral("user_id"), annId}},
                                           TableOrder{QStringLiteral("created_at"), true, true}));
    ASSERT_EQ(anns.size(), 2);
    // Newest first, so the row stored first comes last. Its name also shows that neither the
    // refused upsert with "x" nor Bob's a1 touched Ann's row.
    EXPECT_EQ(anns.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ann's"));
    // Several filters apply together: the user alone matches two rows, with the id added only a2
    // is left.
    const QJsonArray one = await(client->select(QStringLiteral("agents"),
                                                {{QStringLiteral("user_id"), annId}, {QStringLiteral("id"), QStringLiteral("a2")}}));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.at(0).toObject().value(QStringLiteral("payload")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Second"));

    await(client->remove(QStringLiteral("agents"), {{QStringLiteral("user_id"), annId}, {QStringLiteral("id"), QStringLiteral("a1")}}));
    anns = await(client->select(QStringLiteral("agents"), {{QStringLiteral("user_id"), annId}}));
    ASSERT_EQ(anns.size(), 1);
    EXPECT_EQ(anns.at(0).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("a2"));
    // Names that are not plain identifiers never reach the address.
    EXPECT_TRUE(awaitThrows<BackendError>(client->select(QStringLiteral("agents?x=1"))));
    // A delete without a filter would address every row of the table, so the client refuses it
    // instead of sending it.
    EXPECT_TRUE(awaitThrows<BackendError>(client->remove(QStringLiteral("agents"), {})));
}

TEST(SupabaseClientScripted, UpsertNamesItsConflictTargetAndShortPasswordsSendNothing) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    // The sign-in answer supplies the token at1, which the authorization header below must carry.
    server.route("POST", "/auth/v1/token", ScriptedResponse::json(200, R"({"access_token":"at1","token_type":"bearer",
        "expires_in":3600,"refresh_token":"rt1","user":{"id":"u1","email":"a@b.c"}})"));
    server.route("POST", "/rest/v1/agent_self_notes", ScriptedResponse::json(201, ""));
    server.route("PUT", "/auth/v1/user", ScriptedResponse::json(200, R"({"id":"u1","email":"a@b.c"})"));
    ManualClock clock(QDateTime::currentDateTime());
    // No session storage is given, so the client works from memory alone and needs no initialize
    // before the sign-in.
    SupabaseClient client(server.baseUrl().toString(), QStringLiteral("anon"), nullptr, clock);
    CapturingOpener opener;
    SupabaseAuthService auth(client, opener);
    ASSERT_TRUE(await(auth.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))).ok);

    await(client.upsert(QStringLiteral("agent_self_notes"), QJsonArray{QJsonObject{{"user_id", "u1"}, {"agent_id", "x"}}},
                        {QStringLiteral("user_id"), QStringLiteral("agent_id")}));
    // A reference into the server's list of requests, read before the next request is made.
    const RecordedRequest &upsert = server.requests().last();
    // The columns are joined with a comma in the order given. Together with the merge-duplicates
    // preference below, this turns the insert into an update when the key already exists.
    EXPECT_EQ(QUrlQuery(upsert.url).queryItemValue(QStringLiteral("on_conflict"), QUrl::FullyDecoded),
              QStringLiteral("user_id,agent_id"));
    EXPECT_EQ(upsert.header("prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
    // Two separate credentials: the apikey header holds the project's anon key, the bearer token
    // stands for the signed-in user.
    EXPECT_EQ(upsert.header("apikey"), QByteArray("anon"));
    EXPECT_EQ(upsert.header("authorization"), QByteArray("Bearer at1"));

    const qsizetype sent = server.requests().size();
    // Five characters, one below the minimum. The service answers this itself, so the request
    // count stays where it was.
    const AuthResult shortOne = await(auth.updatePassword(QStringLiteral("12345")));
    EXPECT_FALSE(shortOne.ok);
    EXPECT_EQ(shortOne.error, QStringLiteral("Password must be at least 6 characters."));
    EXPECT_EQ(server.requests().size(), sent);

    LogCapture logs;
    // Exactly six characters is accepted, and one PUT goes out.
    EXPECT_TRUE(await(auth.updatePassword(QStringLiteral("123456"))).ok);
    ASSERT_EQ(server.requests().size(), sent + 1);
    EXPECT_EQ(server.requests().last().method, QByteArray("PUT"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value("password").toString(),
              QStringLiteral("123456"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[INFO] [SupaAuth] Password updated")));
    EXPECT_EQ(client.latestState().event, AuthChangeEvent::userUpdated);
}

TEST(SupabaseClientScripted, AnUnreadableUserReplyFailsAndKeepsTheSignedInUser) {
    // Each reply comes with status 200, so the body alone makes it a failure: no JSON, nothing,
    // JSON that is not an object, and an object without an id. The last has another email, which
    // must not slip into the signed-in user.
    const QByteArray replies[] = {"<html>maintenance</html>", "", "[]", R"({"email":"other@b.c"})"};
    for (const QByteArray &reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        ScriptedHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", "/auth/v1/token", ScriptedResponse::json(200, R"({"access_token":"at1",
            "expires_in":3600,"refresh_token":"rt1","user":{"id":"u1","email":"a@b.c"}})"));
        server.route("GET", "/auth/v1/user", ScriptedResponse::json(200, reply));
        server.route("PUT", "/auth/v1/user", ScriptedResponse::json(200, reply));
        ManualClock clock(QDateTime::currentDateTime());
        SupabaseClient client(server.baseUrl().toString(), QStringLiteral("anon"), nullptr, clock);
        CapturingOpener opener;
        SupabaseAuthService auth(client, opener);
        ASSERT_TRUE(await(auth.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))).ok);
        // Made after the sign-in, so an empty list at the end means that the bad replies announced
        // no change.
        Events events(client);

        // The client throws, while the service below turns the same failure into a result with an
        // error text.
        EXPECT_TRUE(awaitThrows<BackendError>(client.getUser()));
        const AuthResult changed = await(auth.updatePassword(QStringLiteral("123456")));
        EXPECT_FALSE(changed.ok);
        ASSERT_TRUE(changed.error.has_value());
        EXPECT_TRUE(changed.error->contains(QStringLiteral("unreadable user")));
        ASSERT_TRUE(auth.currentUser().has_value());
        EXPECT_EQ(auth.currentUser()->id, QStringLiteral("u1"));
        EXPECT_EQ(auth.currentUser()->email, QStringLiteral("a@b.c"));
        EXPECT_TRUE(auth.isAuthenticated());
        EXPECT_TRUE(events.list.isEmpty());
    }
}

TEST(SupabaseClientScripted, A401IsFollowedByOneRefreshAndOneRetry) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    // Numbers the tokens: the sign-in gets at1 and rt1, the refresh gets at2 and rt2.
    int tokenCalls = 0;
    server.route("POST", "/auth/v1/token", [&](const RecordedRequest &) {
        ++tokenCalls;
        return ScriptedResponse::json(200, QStringLiteral(R"({"access_token":"at%1","expires_in":3600,
            "refresh_token":"rt%1","user":{"id":"u1","email":"a@b.c"}})").arg(tokenCalls).toUtf8());
    });
    int selects = 0;
    server.route("GET", "/rest/v1/agents", [&](const RecordedRequest &r) {
        ++selects;
        // Only the first token is turned away. By the client's clock it still has an hour, so the
        // refresh can come only from the 401 and not from an expiry check.
        if (r.header("authorization") == "Bearer at1") return ScriptedResponse::json(401, R"({"message":"JWT expired"})");
        return ScriptedResponse::json(200, "[]");
    });
    ManualClock clock(QDateTime::currentDateTime());
    SupabaseClient client(server.baseUrl().toString(), QStringLiteral("anon"), nullptr, clock);
    await(client.signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    EXPECT_EQ(await(client.select(QStringLiteral("agents"))).size(), 0);
    // Two token calls are the sign-in and one refresh; two selects are the refused one and its
    // repeat with at2.
    EXPECT_EQ(tokenCalls, 2);
    EXPECT_EQ(selects, 2);
    EXPECT_EQ(client.currentAccessToken(), QStringLiteral("at2"));
}

TEST(SupabaseClientUnconfigured, EveryCallReportsTheMissingAddressAndNobodyIsSignedIn) {
    ManualClock clock;
    // An empty address and key stand for a build without a backend. Initialising such a client
    // completes normally; the error comes with each call that needs the address.
    SupabaseClient client(QString(), QString(), nullptr, clock);
    await(client.initialize());
    CapturingOpener opener;
    SupabaseAuthService auth(client, opener);
    EXPECT_FALSE(auth.isAuthenticated());
    const AuthResult signIn = await(auth.signIn(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    EXPECT_FALSE(signIn.ok);
    EXPECT_TRUE(signIn.error->startsWith(QStringLiteral("Sign in failed: The hosted backend is not configured")));
    const AuthResult signUp = await(auth.signUp(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    EXPECT_TRUE(signUp.error->startsWith(QStringLiteral("Sign up failed: ")));
    EXPECT_TRUE(await(auth.sendPasswordResetEmail(QStringLiteral("a@b.c")))
                    .error->startsWith(QStringLiteral("Could not send reset email: ")));
    // Contrast with the configured client, where the same call returns ok: without an address
    // there is nothing to open.
    EXPECT_FALSE(await(auth.signInWithOAuth(QStringLiteral("google"))).ok);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(awaitThrows<BackendError>(client.select(QStringLiteral("agents"))));
    // Signing out must complete without throwing even though there is no backend and no session.
    await(auth.signOut());
    EXPECT_FALSE(auth.isAuthenticated());
}

TEST(SupabaseClientScripted, SessionTimesFromTheReplyAreClamped) {
    struct Case {
        const char *times;
        bool farAhead;
    };
    // expires_in counts seconds from now, expires_at is an absolute time, and both can be far
    // outside what a date can hold. Large values must land far ahead; the large negative one must
    // count as already expired.
    const Case cases[] = {{R"("expires_in":1e300)", true},
                          {R"("expires_in":18446744073709551615)", true},
                          {R"("expires_at":1e300)", true},
                          {R"("expires_at":-1e300)", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.times);
        ScriptedHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", "/auth/v1/token",
                     ScriptedResponse::json(200, QByteArray(R"({"access_token":"at1","refresh_token":"rt1",)") + c.times +
                                                     R"(,"user":{"id":"u1","email":"a@b.c"}})"));
        ManualClock clock(QDateTime::currentDateTime());
        SupabaseClient client(server.baseUrl().toString(), QStringLiteral("anon"), nullptr, clock);
        await(client.signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        ASSERT_TRUE(client.currentSession().has_value());
        const QDateTime expiresAt = client.currentSession()->expiresAt;
        // Comparing dates says something only when the date is valid, so this comes before the two
        // checks.
        ASSERT_TRUE(expiresAt.isValid());
        if (c.farAhead) EXPECT_GT(expiresAt, clock.now().addYears(50));
        else EXPECT_LE(expiresAt, clock.now());
    }
}
namespace {

// The session store as the secure store keeps it, in memory; the test keeps
// a view of what is stored.
class MemorySessionStorage final : public SupabaseSessionStorage {
public:
    // Shares the stored value with the test. The client owns this object, so the test could not
    // otherwise see what was saved or cleared.
    explicit MemorySessionStorage(std::shared_ptr<std::optional<AuthSession>> stored) : m_stored(std::move(stored)) {}
    // A copy: co_return of an lvalue would move from it.
    QCoro::Task<std::optional<AuthSession>> load() override { co_return std::optional<AuthSession>(*m_stored); }
    // Drops the access token before keeping the session, as the secure store does, so a restored
    // session here also starts without one.
    QCoro::Task<> save(AuthSession session) override {
        session.accessToken.clear();
        *m_stored = session;
        co_return;
    }
    QCoro::Task<> clear() override {
        // Empties the value but keeps the shared pointer, so the test's view stays usable.
        m_stored->reset();
        co_return;
    }

private:
    std::shared_ptr<std::optional<AuthSession>> m_stored;
};

// A client that finds a stored session at its start: refresh token rt-stored and user u1, without
// an access token. Each test scripts the token endpoint, connects refreshSettled to `settled` and
// then initialises the client.
struct RestoreFixture {
    RestoreFixture() {
        // EXPECT, because an ASSERT cannot be used in a constructor.
        EXPECT_TRUE(server.listen());
        AuthSession session;
        session.refreshToken = QStringLiteral("rt-stored");
        session.user.id = QStringLiteral("u1");
        session.user.email = QStringLiteral("a@b.c");
        *stored = session;
        client = std::make_unique<SupabaseClient>(server.baseUrl().toString(), QStringLiteral("anon"),
                                                  std::make_unique<MemorySessionStorage>(stored), clock);
        // Connected before the client is initialised, so the initial session is the first entry in
        // `events`.
        QObject::connect(client.get(), &SupabaseClient::authStateChanged, &context,
                         [this](const AuthState &s) { events << s.event; });
    }
    // Works only once the test has connected refreshSettled to `settled`; without that it waits
    // until the spin gives up and returns false.
    bool refreshAnswered() {
        return spinUntil([&] { return settled; });
    }
    ScriptedHttpServer server;
    ManualClock clock{QDateTime::currentDateTime()};
    std::shared_ptr<std::optional<AuthSession>> stored = std::make_shared<std::optional<AuthSession>>();
    std::unique_ptr<SupabaseClient> client;
    // Declared below the client and therefore destroyed before it, which cuts the connections
    // before the client is taken down.
    QObject context;
    QList<AuthChangeEvent> events;
    bool settled = false;
};

// The same user as the stored session with new tokens, so a test can tell by rt-new whether the
// answer was taken over.
ScriptedResponse freshSession() {
    return ScriptedResponse::json(200, R"({"access_token":"at-new","expires_in":3600,"refresh_token":"rt-new",
        "user":{"id":"u1","email":"a@b.c"}})");
}

} // namespace

TEST(SupabaseClientRestore, TheStoredUserIsSignedInAtOnceAndOnlyARefusedRefreshSignsOut) {
    struct Case {
        const char *name;
        ScriptedResponse answer;
        bool signedInAfter;
        QList<AuthChangeEvent> eventsAfter;
        QString storedTokenAfter;  // empty: nothing stored
        QString line;
    };
    ScriptedResponse dropped;
    // The server closes the connection without an answer, which the client sees as a network
    // failure.
    dropped.dropBeforeResponse = true;
    // Only an answer that rejects the refresh token itself signs the user out and empties the
    // store. With a broken connection, a 503 or a 429 the user stays signed in, no event follows,
    // and rt-stored is kept for a later try.
    const Case cases[] = {
        {"accepted", freshSession(), true, {AuthChangeEvent::tokenRefreshed}, "rt-new", {}},
        {"refused", ScriptedResponse::json(400, R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})"),
         false, {AuthChangeEvent::signedOut}, {}, "[WARN] [Supabase] Session refresh was refused; signed out"},
        {"network down", dropped, true, {}, "rt-stored", "[WARN] [Supabase] Could not refresh the stored session: "},
        // A server that fails or turns requests away for a while refuses nothing.
        {"server error", ScriptedResponse::json(503, R"({"code":503,"msg":"Service Unavailable"})"), true, {},
         "rt-stored", "[WARN] [Supabase] Could not refresh the stored session: Service Unavailable"},
        {"rate limited", ScriptedResponse::json(429, R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})"),
         true, {}, "rt-stored", "[WARN] [Supabase] Could not refresh the stored session: Request rate limit reached"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RestoreFixture f;
        LogCapture logs;
        f.server.route("POST", "/auth/v1/token", c.answer);
        // Connected before initialize, which starts the refresh, so the signal cannot be missed.
        QObject::connect(f.client.get(), &SupabaseClient::refreshSettled, &f.context, [&] { f.settled = true; });

        // Nothing waits on the network: the user is signed in when
        // initialisation completes, before the refresh has been answered.
        await(f.client->initialize());
        // Proves that initialisation did not wait for the answer; the checks below therefore
        // describe the state before the refresh.
        EXPECT_FALSE(f.settled);
        ASSERT_TRUE(f.client->currentUser().has_value());
        EXPECT_EQ(f.client->currentUser()->id, QStringLiteral("u1"));
        EXPECT_EQ(f.client->latestState().event, AuthChangeEvent::initialSession);
        EXPECT_TRUE(f.client->latestState().session.has_value());
        // A table request made meanwhile waits for the refresh.
        bool selected = false;
        f.server.route("GET", "/rest/v1/agents", ScriptedResponse::json(200, "[]"));
        // Takes its values as parameters and not as captures. The lambda is a temporary, so
        // captures would be gone after this statement, while parameters are copied into the
        // coroutine's frame and last as long as it does.
        auto select = [](SupabaseClient *client, bool *done) -> QCoro::Task<> {
            try {
                co_await client->select(QStringLiteral("agents"));
            } catch (...) {
            }
            *done = true;
        }(f.client.get(), &selected);

        ASSERT_TRUE(f.refreshAnswered());
        // Whatever became of the refresh, the waiting request has to finish, with or without an
        // error; it must not hang.
        ASSERT_TRUE(spinUntil([&] { return selected; }));
        // The initial session comes first in each case, then whatever the case adds.
        QList<AuthChangeEvent> expected{AuthChangeEvent::initialSession};
        expected += c.eventsAfter;
        EXPECT_EQ(f.events, expected);
        EXPECT_EQ(f.client->currentUser().has_value(), c.signedInAfter);
        EXPECT_EQ(f.stored->has_value() ? (*f.stored)->refreshToken : QString(), c.storedTokenAfter);
        if (!c.line.isEmpty()) { EXPECT_TRUE(logs.containsPart(c.line)) << logs.lines().join('\n').toStdString(); }
        // The request went out only after the refresh, with its token.
        const auto &requests = f.server.requests();
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.first().path, QByteArray("/auth/v1/token"));
        // The one case with a new access token. The table request must be the second to arrive and
        // carry at-new, which shows that it waited.
        if (QString(c.name) == QLatin1String("accepted")) {
            ASSERT_EQ(requests.size(), 2);
            EXPECT_EQ(requests.at(1).header("authorization"), QByteArray("Bearer at-new"));
        }
    }
}

TEST(SupabaseClientRestore, ASignOutWhileTheRefreshIsOnItsWayStaysSignedOut) {
    RestoreFixture f;
    f.server.route("POST", "/auth/v1/token", freshSession());
    QObject::connect(f.client.get(), &SupabaseClient::refreshSettled, &f.context, [&] { f.settled = true; });
    await(f.client->initialize());
    // Signs out right after initialisation, while the refresh is still open. The answer is a good
    // one, which makes it the harder case: it must not sign the user back in.
    await(f.client->signOut());
    ASSERT_TRUE(f.refreshAnswered());
    // Lets work queued behind the signal run too, so a late save or event would still show in the
    // checks below.
    test::drainEvents();
    EXPECT_EQ(f.server.requests().size(), 1);
    EXPECT_FALSE(f.client->currentUser().has_value());
    // The new session must not be written after the sign-out has cleared the store, or the next
    // start would restore it.
    EXPECT_FALSE(f.stored->has_value());
    EXPECT_EQ(f.events, (QList<AuthChangeEvent>{AuthChangeEvent::initialSession, AuthChangeEvent::signedOut}));
}

// The stored session's refresh is refused only after the user signed in
// anew: the refusal belongs to the old session and leaves the new one alone.
TEST(SupabaseClientRestore, ARefusedRefreshOfTheOldSessionDoesNotSignOutANewSignIn) {
    RestoreFixture f;
    f.server.route("POST", "/auth/v1/token", [](const RecordedRequest &r) {
        // Both grants use the same path, and the query tells them apart. The password sign-in is
        // answered at once for user u2; the refresh gets a refusal that is held back until
        // releaseHeld.
        if (r.target.contains("grant_type=password"))
            return ScriptedResponse::json(200, R"({"access_token":"at-2","expires_in":3600,"refresh_token":"rt-2",
                "user":{"id":"u2","email":"d@e.f"}})");
        auto refused = ScriptedResponse::json(400, R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})");
        refused.held = true;
        return refused;
    });
    QObject::connect(f.client.get(), &SupabaseClient::refreshSettled, &f.context, [&] { f.settled = true; });
    await(f.client->initialize());
    // The refresh must have reached the server before the sign-out; otherwise there would be no
    // late refusal to test.
    ASSERT_TRUE(f.server.waitForRequests(1));
    await(f.client->signOut());
    await(f.client->signInWithPassword(QStringLiteral("d@e.f"), QStringLiteral("secret1")));
    // Let go only now, with u2 signed in, so the refusal of rt-stored arrives while rt-2 is the
    // current refresh token.
    f.server.releaseHeld();
    ASSERT_TRUE(f.refreshAnswered());
    test::drainEvents();
    ASSERT_TRUE(f.client->currentUser().has_value());
    EXPECT_EQ(f.client->currentUser()->id, QStringLiteral("u2"));
    // No second signedOut may follow the signedIn.
    EXPECT_EQ(f.events, (QList<AuthChangeEvent>{AuthChangeEvent::initialSession, AuthChangeEvent::signedOut,
                                                AuthChangeEvent::signedIn}));
    ASSERT_TRUE(f.stored->has_value());
    // The store is checked as well: a refusal that cleared it would leave u2 signed in for now but
    // lost at the next start.
    EXPECT_EQ((*f.stored)->refreshToken, QStringLiteral("rt-2"));
}

// The client belongs to a container (no process-wide instance): each
// container makes its own, and a service made from it keeps it alive after
// the container is gone.
TEST_F(SupabaseClientTest, TheClientIsAContainerProviderThatItsHoldersKeep) {
    // Declared outside the block, so it outlives the container made inside.
    std::shared_ptr<SupabaseAuthService> auth;
    {
        Container c;
        // The override has to be in place before the provider is first read, so that the container
        // builds this client for the local backend.
        c.overrideWith(supabaseClientProvider, [](Ref &ref) {
            return std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(),
                                                    std::make_unique<SecureSessionStorage>(), ref.read(clockProvider));
        });
        EXPECT_TRUE(await(SupabaseConfig::initialize(c)));
        EXPECT_TRUE(c.read(supabaseClientProvider).isInitialized());
        // hold gives shared ownership, unlike read, which gives a reference. The service in turn
        // keeps the client it was made with.
        auth = c.hold(supabaseAuthProvider);
        EXPECT_EQ(&auth->client(), &c.read(supabaseClientProvider));
        Container other;
        EXPECT_NE(&other.read(supabaseClientProvider), &c.read(supabaseClientProvider));
    }
    // The container is gone by now, so a full sign-up and sign-in shows that the held client still
    // works.
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(*auth, uniqueEmail()));
    EXPECT_TRUE(auth->isAuthenticated());
    await(auth->signOut());
}

} // namespace supabase_client_test
