/*
 * Exercises the HTTP layer over real local sockets: the client for the compute API, the general
 * API client and the `HttpClient` under both. Tests queue answers on a scripted server, await a
 * request, then look at the outcome, at what the server received and at the captured log lines. An
 * answer has to be queued before its request is sent. The `FastApiTest` cases also need a local
 * backend, because their bearer token comes from a real sign-in.
 */
#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/network/api_client.h"
#include "core/network/fast_api_client.h"
#include "core/platform/url_opener.h"

#include "support/async.h"
#include "support/backend_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"

#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

namespace http_clients_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Awaits a request that should fail and returns its error. An unexpected success becomes an error
// with the text "did not fail", so that callers can go on checking fields.
HttpError failureOf(QCoro::Task<HttpOutcomeOf> task) {
    const HttpOutcomeOf outcome = await(std::move(task));
    if (outcome) return HttpError(HttpError::Kind::connection, QStringLiteral("did not fail"));
    return outcome.failure();
}

// The counterpart for requests that should succeed. A failure is recorded without ending the test,
// and an empty response is returned in its place.
HttpResponse responseOf(QCoro::Task<HttpOutcomeOf> task) {
    HttpOutcomeOf outcome = await(std::move(task));
    EXPECT_TRUE(outcome.ok());
    return outcome ? std::move(outcome).value() : HttpResponse();
}

// Uses two servers: the suite's backend handles accounts and sign-in, while `compute` plays the
// API under test and records what it receives.
class FastApiTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        // The base class comes first, since the client below takes its address and key from
        // `backend()`. The client is also initialised before the auth service is built on it.
        LocalBackendSuite::SetUp();
        ASSERT_TRUE(compute.listen());
        client = std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(), nullptr, clock);
        await(client->initialize());
        auth = std::make_unique<SupabaseAuthService>(*client, opener);
    }
    void signIn() { signUpAndIn(*auth, uniqueEmail()); }

    ScriptedHttpServer compute;
    // `clock` and `opener` are handed to the objects below and `auth` is built on `client`.
    // Members are destroyed in reverse order, so each one outlives its user.
    ManualClock clock{QDateTime::currentDateTime()};
    NoBrowser opener;
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<SupabaseAuthService> auth;
};

} // namespace

TEST_F(FastApiTest, UnavailableWithoutAUserAndSendsNoBearer) {
    FastApiClient api(compute.baseUrl().toString(), *auth);
    EXPECT_FALSE(api.isAvailable());
    EXPECT_EQ(api.http().options().connectTimeout, std::chrono::seconds(10));
    EXPECT_EQ(api.http().options().receiveTimeout, std::chrono::seconds(60));
    // `isAvailable` only reports; a request is still sent while it is false, and then carries no
    // authorization header.
    compute.enqueue(ScriptedResponse::json(200, "{}"));
    responseOf(api.http().fetch(HttpRequest::to("GET", QStringLiteral("/memory/user-model"))));
    ASSERT_EQ(compute.requests().size(), 1);
    EXPECT_EQ(compute.requests().first().path, QByteArray("/memory/user-model"));
    EXPECT_TRUE(compute.requests().first().header("authorization").isEmpty());

    signIn();
    // The same `api` object becomes available after the sign-in, so it asks the auth service at
    // each call and does not remember the answer from its construction.
    EXPECT_TRUE(api.isAvailable());
    // A signed-in user is not enough: without a base address the client stays unavailable.
    FastApiClient noAddress(QString(), *auth);
    EXPECT_FALSE(noAddress.isAvailable());
}

TEST_F(FastApiTest, BearerReplacesTheCallersHeaderAnd401IsLogged) {
    signIn();
    FastApiClient api(compute.baseUrl().toString(), *auth);
    compute.enqueue(ScriptedResponse::json(200, "[]"));
    // The caller passes a header of its own to show that the session's token takes its place.
    responseOf(
        api.http().fetch(HttpRequest::to("GET", QStringLiteral("/workflows"), {}, {{"Authorization", "Bearer caller"}})));
    ASSERT_EQ(compute.requests().size(), 1);
    EXPECT_EQ(compute.requests().first().header("authorization"),
              "Bearer " + client->currentAccessToken().toUtf8());

    // The complete log line, level and tag included, because `count` below matches whole entries
    // only.
    const QString warning = QString::fromUtf8(
        "[WARN] [FastAPI.Auth] FastAPI returned 401 \u2014 JWT likely expired. Supabase SDK will auto-refresh on "
        "next request.");
    struct Case {
        int status;
        bool warns;
    };
    for (const Case c : {Case{401, true}, Case{403, false}, Case{500, false}}) {
        SCOPED_TRACE(c.status);
        // Created inside the loop so that each status is counted from an empty log.
        LogCapture logs;
        compute.enqueue(ScriptedResponse::json(c.status, R"({"detail":"no"})"));
        const HttpError error =
            failureOf(api.http().fetch(HttpRequest::to("GET", QStringLiteral("/memory/identity"))));
        EXPECT_EQ(error.kind(), HttpError::Kind::status);
        EXPECT_EQ(error.status(), c.status);
        // The warning belongs to 401 alone; 403 and 500 fail in the same way for the caller but
        // must not log it.
        EXPECT_EQ(logs.lines().count(warning), c.warns ? 1 : 0) << logs.lines().join('\n').toStdString();
    }
}

TEST(ApiClient, LogsMethodHostAndPathButNeverTheQuery) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    ApiClient api(server.baseUrl().toString());
    const QString base = server.baseUrl().toString();
    LogCapture logs;
    server.enqueue(ScriptedResponse::json(200, R"({"ok":true})"));
    // The key travels in the query. The server's `target` shows that it was really sent, so its
    // absence from the log is not just a missing parameter.
    responseOf(api.http().fetch(
        HttpRequest::to("GET", QStringLiteral("/items"), {{QStringLiteral("key"), QStringLiteral("s3cr3t")}})));
    EXPECT_EQ(server.requests().first().header("accept"), QByteArray("application/json"));
    EXPECT_EQ(server.requests().first().target, QByteArray("/items?key=s3cr3t"));
    server.enqueue(ScriptedResponse::json(500, R"({"error":"boom"})"));
    const HttpError error = failureOf(
        api.http().fetch(HttpRequest::withJson("POST", QStringLiteral("/items"), QJsonDocument(QJsonObject{{"a", 1}}))));
    EXPECT_EQ(error.status(), 500);
    // Two lines for each call, one for the request and one for its result. An error status is
    // logged at error level with the message added, and none of the lines shows the query.
    EXPECT_EQ(logs.lines(), (QStringList{"[DEBUG] [ApiClient] GET " + base + "/items",
                                         "[DEBUG] [ApiClient] 200 " + base + "/items",
                                         "[DEBUG] [ApiClient] POST " + base + "/items",
                                         "[ERROR] [ApiClient] 500 " + base + "/items: HTTP status 500"}));
    EXPECT_FALSE(logs.containsPart("s3cr3t"));

    // Nothing listens: no answer, status "null".
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    logs.clear();
    // An absolute address is used as it is, although the client has a base address of its own.
    const QString absolute = QStringLiteral("http://127.0.0.1:%1/x").arg(port);
    const HttpError refused = failureOf(api.http().fetch(HttpRequest::to("GET", absolute)));
    EXPECT_EQ(refused.kind(), HttpError::Kind::connection);
    ASSERT_EQ(logs.lines().size(), 2);
    // Only the start is compared, because the reason after the colon comes from the network layer
    // and its wording is not fixed here.
    EXPECT_TRUE(logs.lines().at(1).startsWith("[ERROR] [ApiClient] null " + absolute + ": "));
}

TEST(HttpClient, ReceiveTimeoutEndsASilentAnswer) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    ScriptedResponse stall;
    stall.stall = true;
    server.enqueue(stall);
    // The connect limit is far longer than the 200 ms for receiving, so the error kind shows which
    // of the two ended the request.
    HttpClient http(HttpClientOptions{server.baseUrl(), std::chrono::seconds(10), std::chrono::milliseconds(200), {}});
    const HttpError error = failureOf(http.fetch(HttpRequest::to("GET", QStringLiteral("/slow"))));
    EXPECT_EQ(error.kind(), HttpError::Kind::receiveTimeout);
    EXPECT_FALSE(error.hasResponse());
}

// A client destroyed while a request waits for its answer (a signed-out
// user's services go while a request is under way) takes the reply with it;
// the time-out that was counting for that reply then fires into nothing.
TEST(HttpClient, AClientDestroyedWithARequestUnderWayOutlivesItsTimeOut) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    ScriptedResponse stall;
    stall.stall = true;
    server.enqueue(stall);
    auto http = std::make_unique<HttpClient>(
        HttpClientOptions{server.baseUrl(), std::chrono::seconds(10), std::chrono::milliseconds(50), {}});
    // Never answered: the request stays suspended once its client is gone.
    auto pending = http->fetch(HttpRequest::to("GET", server.baseUrl().toString() + "/slow"));
    // Waits until the request has reached the server; otherwise the client could be destroyed
    // before anything was under way.
    spinUntil([&] { return !server.requests().isEmpty(); });
    http.reset();
    bool past = false;
    // 200 ms is well past the client's 50 ms limit, and spinning the event loop gives that
    // time-out its chance to fire. The test passes by getting through this without a crash, so it
    // has no expectation of its own.
    QTimer::singleShot(200, [&past] { past = true; });
    spinUntil([&] { return past; });
}

TEST(HttpClient, HeaderValuesLoseLineBreaks) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.enqueue(ScriptedResponse::json(200, "{}"));
    HttpClient http(HttpClientOptions{server.baseUrl(), {}, {}, {}});
    HttpRequest r;
    r.path = QStringLiteral("/h");
    // A line break in a value would start a new header on the wire. The breaks are removed and the
    // rest is joined on, so the server sees one header with the value "aInjected: yes".
    r.setHeader("X-Test", "a\r\nInjected: yes");
    responseOf(http.fetch(r));
    EXPECT_EQ(server.requests().first().header("x-test"), QByteArray("aInjected: yes"));
    EXPECT_TRUE(server.requests().first().header("injected").isEmpty());
}

// `fetch` gives each failure back as its error, after the interceptors saw
// it: a refused key, a service down, a connection refused, a silent answer,
// a reply over its limit.
TEST(HttpClient, FetchGivesBackEachFailure) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    ScriptedResponse stall;
    stall.stall = true;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();
    const struct Case {
        const char *name;
        std::optional<ScriptedResponse> response;  // none: nothing listens
        // 0 sets no limit, as the bodies of the status cases show.
        qint64 maxBytes;
        HttpError::Kind kind;
        // 0 stands for no usable answer. The reply over its limit has it too, although the server
        // sent 200.
        int status;
        FailureKind failure;
    } cases[] = {
        {"401", ScriptedResponse::json(401, R"({"error":"bad token"})"), 0, HttpError::Kind::status, 401,
         FailureKind::auth},
        {"500", ScriptedResponse::json(500, "{}"), 0, HttpError::Kind::status, 500, FailureKind::unavailable},
        {"429", ScriptedResponse::json(429, "{}"), 0, HttpError::Kind::status, 429, FailureKind::rateLimited},
        {"404", ScriptedResponse::json(404, "{}"), 0, HttpError::Kind::status, 404, FailureKind::rejected},
        {"refused", std::nullopt, 0, HttpError::Kind::connection, 0, FailureKind::network},
        {"silent", stall, 0, HttpError::Kind::receiveTimeout, 0, FailureKind::timeout},
        {"too large", ScriptedResponse::json(200, QByteArray(4096, ' ') + "{}"), 100, HttpError::Kind::tooLarge, 0,
         FailureKind::invalidReply},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The client has no base address, so the requests carry absolute ones and the refused case
        // can point to another port. The 300 ms limit is what ends the silent case.
        HttpClient http(HttpClientOptions{{}, std::chrono::seconds(10), std::chrono::milliseconds(300), {}});
        QStringList seen;
        // The third slot of an interceptor is called on failure; the first two are left empty.
        http.addInterceptor({{}, {}, [&seen](const HttpRequest &, const HttpError &e) { seen << e.message(); }});
        HttpRequest request = HttpRequest::to("GET", c.response ? server.baseUrl().toString() + "/x" : refused);
        request.maxResponseBytes = c.maxBytes;

        // Queued only when the server will be asked. In the refused case an answer would stay in
        // the queue and be served to the next case.
        if (c.response) server.enqueue(*c.response);
        const HttpOutcomeOf outcome = await(http.fetch(request));
        ASSERT_FALSE(outcome.ok());
        const HttpError &error = outcome.failure();
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.asFailure().kind, c.failure);
        // The failure passed on to the rest of the app keeps the message of the HTTP error as its
        // detail.
        EXPECT_EQ(error.asFailure().detail, error.message());
        if (c.status == 401) {
            EXPECT_EQ(error.body(), R"({"error":"bad token"})");
        }
        // One entry means that the interceptor saw the failure exactly once, and that it is the
        // same one `fetch` returned.
        EXPECT_EQ(seen, QStringList{error.message()});
    }

    // A success comes back as the response.
    server.enqueue(ScriptedResponse::json(200, R"({"ok":true})"));
    HttpClient http(HttpClientOptions{server.baseUrl(), {}, {}, {}});
    const HttpOutcomeOf ok = await(http.fetch(HttpRequest::withJson("POST", "/y", QJsonDocument(QJsonObject{{"a", 1}}))));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->status, 200);
    // `last` is needed because the server still holds the requests of the cases above. The JSON is
    // sent in compact form, without spaces.
    EXPECT_EQ(server.requests().last().body, R"({"a":1})");
    EXPECT_EQ(server.requests().last().header("content-type"), "application/json");
}

} // namespace http_clients_test
