/*
 * Runs the OAuth token service without a real provider: a scripted HTTP server plays the token
 * endpoint, a recording browser catches the consent address, and the test itself sends the
 * redirect to the service's local listener. A flow goes from authorize to the recorded address,
 * then the redirect, the code exchange and the token store. The fixture's clock stands still, so
 * expiries can be checked to the millisecond. Tests write under the same store keys, which is why
 * the fixture clears both providers first. Two tests need no flow: one reads scopes out of tokens,
 * the other loads stored credentials.
 */
#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/platform/url_opener.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/pkce.h"

#include "support/async.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace oauth_token_service_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Answers the consent page as a browser would: calls `respond` with the
// address the app asked to open.
class ScriptedBrowser : public UrlOpener {
public:
    // Only records the address and reports `launches`; nothing is fetched here. The redirect is
    // sent later by runFlow or by the test body.
    bool open(const QUrl &url) override {
        opened << url;
        return launches;
    }
    QList<QUrl> opened;
    bool launches = true;
};

// A clock whose waits outlast every test (the flow's time limit never hits).
class PatientClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    // Ignores the requested duration and waits a full hour, so a flow under test has to end
    // through its redirect or an early failure. The timer lives in the coroutine's frame and goes
    // away with it.
    QCoro::Task<> sleep(std::chrono::milliseconds) override {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::hours(1));
        co_await timer;
    }
    // A fixed instant, so stored expiries are exact: an expires_in of 3599 must come out as
    // 1800003599000.
    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
};

// Blocks on one GET while still running the event loop. The service's redirect listener lives on
// the same loop, so waiting without spinning would leave the request unanswered.
QByteArray get(const QUrl &url) {
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    spinUntil([&] { return reply->isFinished(); });
    // The body is read before returning because the manager owns the reply and takes it along when
    // it leaves scope.
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Keeps the fields in the order they were sent, so tests can compare the whole list of names.
// Values are fully decoded: `code=4%2Fabc` gives the pair code, `4/abc`.
QList<QPair<QString, QString>> formOf(const QByteArray &body) {
    QList<QPair<QString, QString>> out;
    for (const auto &[k, v] : QUrlQuery(QString::fromLatin1(body)).queryItems(QUrl::FullyDecoded)) out.append({k, v});
    return out;
}

QStringList namesOf(const QList<QPair<QString, QString>> &form) {
    QStringList names;
    for (const auto &f : form) names << f.first;
    return names;
}

// Gives the first match. An absent field and an empty one compare equal here; tests that care
// whether a field was sent at all compare namesOf instead.
QString valueOf(const QList<QPair<QString, QString>> &form, const QString &name) {
    for (const auto &f : form)
        if (f.first == name) return f.second;
    return {};
}

class OAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must listen before a config is built, since google() and microsoft() put its
        // port into the endpoint addresses. A failure here keeps the test body from running.
        ASSERT_TRUE(tokenServer.listen());
        // Both providers are cleared because each has its own keys in the store, and a value left
        // by one test could answer a lookup in the next.
        await(service.clearTokens(QStringLiteral("google")));
        await(service.clearTokens(QStringLiteral("microsoft")));
    }
    OAuthProviderConfig google(const QString &secret = QStringLiteral("GOCSPX-secret")) {
        // The base address is taken from the environment while the config is built, so the
        // variable is set just around that call and removed again for whatever runs next in the
        // process.
        qputenv("GOOGLE_OAUTH_BASE_URL", tokenServer.baseUrl().toString().toUtf8());
        auto c = googleOAuthConfig(QStringLiteral("123-abc.apps.example"), secret);
        qunsetenv("GOOGLE_OAUTH_BASE_URL");
        return c;
    }
    OAuthProviderConfig microsoft() {
        qputenv("MICROSOFT_LOGIN_BASE_URL", tokenServer.baseUrl().toString().toUtf8());
        auto c = microsoftOAuthConfig(QStringLiteral("00000000-0000-0000-0000-000000000001"), QString());
        qunsetenv("MICROSOFT_LOGIN_BASE_URL");
        return c;
    }
    // Runs authorize; once the app opened the consent page, the "browser"
    // requests the redirect built by `redirect` from the consent address.
    std::pair<bool, QByteArray> runFlow(const QString &p, const OAuthProviderConfig &config,
                                        const std::function<QUrl(const QUrl &consent)> &redirect) {
        // The task starts running at the call and stops at its first wait, so the consent address
        // is already recorded on the next line. If the flow ended before opening a browser, no
        // redirect is sent and the page stays empty.
        auto task = service.authorize(p, config);
        QByteArray page;
        // The newest address is taken because the browser gathers those of every flow in the same
        // test, and each flow has its own state and redirect address.
        if (!browser.opened.isEmpty()) page = get(redirect(browser.opened.last()));
        // Awaited after the redirect has been sent: the flow is waiting for that very request, and
        // PatientClock would not end it by the time limit.
        return {await(std::move(task)), page};
    }
    static QUrl redirectWith(const QUrl &consent, const QList<QPair<QString, QString>> &params) {
        // Starts from the redirect address the app announced, so the port and path are the ones it
        // listens on. Only the host is swapped, from localhost to the numeric loopback address,
        // which spares a name lookup that could give an IPv6 address first.
        QUrl url(QUrlQuery(consent).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        url.setHost(QStringLiteral("127.0.0.1"));
        QUrlQuery q;
        // QUrlQuery expects values that are already encoded, so reserved characters are escaped
        // first: `4/abc` travels as `4%2Fabc`.
        for (const auto &[k, v] : params) q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
        url.setQuery(q);
        return url;
    }
    // Empty when the consent address carries no state, which the length check in the Google flow
    // test would catch.
    static QString stateOf(const QUrl &consent) { return QUrlQuery(consent).queryItemValue(QStringLiteral("state")); }

    // Members are built in this order and destroyed in reverse. The service is made from the
    // store, clock and browser, so it has to stay below them.
    ScriptedHttpServer tokenServer;
    SecureStorageService store;
    PatientClock clock;
    ScriptedBrowser browser;
    OAuthTokenService service{store, clock, browser};
};

} // namespace

TEST_F(OAuthTest, GoogleFlowSendsStateAndChallengeAndStoresTokens) {
    tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"ya29.A","refresh_token":"1//R",
        "expires_in":3599,"token_type":"Bearer"})"));
    // Created before the flow so that it sees every line the flow writes, including any that would
    // leak a token.
    LogCapture logs;
    const auto [ok, page] = runFlow(QStringLiteral("google"), google(), [](const QUrl &consent) {
        return redirectWith(consent, {{"code", "4/abc"}, {"state", stateOf(consent)}});
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(page, QByteArray("<html><body><h2>Authorization successful!</h2><p>You can close this tab and return "
                               "to Corvanell.</p></body></html>"));

    const QUrl consent = browser.opened.first();
    EXPECT_EQ(consent.path(), QStringLiteral("/o/oauth2/v2/auth"));
    QStringList names;
    for (const auto &[k, v] : QUrlQuery(consent).queryItems()) names << k;
    // Compares names and order together, so an added, dropped or moved parameter fails the test.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                  "state", "code_challenge", "code_challenge_method"}));
    const QUrlQuery q(consent);
    EXPECT_TRUE(q.queryItemValue("redirect_uri", QUrl::FullyDecoded).startsWith("http://localhost:"));
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded),
              QStringLiteral("https://www.googleapis.com/auth/gmail.modify https://www.googleapis.com/auth/calendar "
                             "https://www.googleapis.com/auth/drive.readonly"));
    EXPECT_EQ(q.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_GE(stateOf(consent).size(), 40);

    // One request proves the code was exchanged once; a code is good for a single use. ASSERT,
    // because first() below needs an element.
    ASSERT_EQ(tokenServer.requests().size(), 1);
    const auto &exchange = tokenServer.requests().first();
    EXPECT_EQ(exchange.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    const auto form = formOf(exchange.body);
    EXPECT_EQ(namesOf(form), (QStringList{"client_id", "client_secret", "code", "redirect_uri", "grant_type",
                                          "code_verifier"}));
    EXPECT_EQ(valueOf(form, "client_secret"), QStringLiteral("GOCSPX-secret"));
    EXPECT_EQ(valueOf(form, "code"), QStringLiteral("4/abc"));
    EXPECT_EQ(valueOf(form, "grant_type"), QStringLiteral("authorization_code"));
    // The token request has to repeat the redirect address of the consent request exactly, as
    // OAuth 2.0 providers compare the two.
    EXPECT_EQ(valueOf(form, "redirect_uri"), q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // PKCE ties the two requests together: the consent address carries the hash, and the verifier
    // itself appears only in the exchange. Hashing the verifier again must give the challenge sent
    // earlier.
    EXPECT_EQ(Pkce::challengeS256(valueOf(form, "code_verifier")), q.queryItemValue("code_challenge"));

    EXPECT_EQ(await(service.getAccessToken("google")), QStringLiteral("ya29.A"));
    EXPECT_EQ(await(service.getRefreshToken("google")), QStringLiteral("1//R"));
    // The lifetime comes in seconds and is kept as an absolute time in milliseconds: 3599 becomes
    // now + 3599000.
    EXPECT_EQ(await(service.getExpiry("google"))->toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch() + 3599000);
    EXPECT_TRUE(logs.contains("[INFO] [OAuth] Stored OAuth tokens for google."));
    // Tokens never reach the log.
    EXPECT_FALSE(logs.containsPart("ya29.A"));
    EXPECT_FALSE(logs.containsPart("4/abc"));
}

TEST_F(OAuthTest, SecretOnlyForGoogleWithOne) {
    // One server plays both providers; the path alone tells their token endpoints apart.
    tokenServer.route("POST", "/common/oauth2/v2.0/token", ScriptedResponse::json(200, R"({"access_token":"m1"})"));
    tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"g1"})"));
    const auto redirect = [](const QUrl &consent) {
        return redirectWith(consent, {{"code", "c"}, {"state", stateOf(consent)}});
    };
    EXPECT_TRUE(runFlow("microsoft", microsoft(), redirect).first);
    EXPECT_EQ(browser.opened.last().path(), QStringLiteral("/common/oauth2/v2.0/authorize"));
    // Google is given an empty secret this time. The field is then left out altogether instead of
    // being sent empty, as the name lists below show for both providers.
    EXPECT_TRUE(runFlow("google", google(QString()), redirect).first);
    ASSERT_EQ(tokenServer.requests().size(), 2);
    EXPECT_EQ(namesOf(formOf(tokenServer.requests().at(0).body)),
              (QStringList{"client_id", "code", "redirect_uri", "grant_type", "code_verifier"}));
    EXPECT_EQ(namesOf(formOf(tokenServer.requests().at(1).body)),
              (QStringList{"client_id", "code", "redirect_uri", "grant_type", "code_verifier"}));
    EXPECT_EQ(await(service.getAccessToken("microsoft")), QStringLiteral("m1"));
    // The answer had no refresh_token, which is reported as absent and not as an empty string.
    EXPECT_FALSE(await(service.getRefreshToken("microsoft")).has_value());
}

TEST_F(OAuthTest, RedirectsThatMustNotSucceed) {
    struct Case {
        const char *name;
        std::function<QUrl(const QUrl &)> redirect;
        QByteArray pagePart;
        QString logLine;
    };
    // A wrong state and no state at all end the same way, before any code is used. The error text
    // from the provider is escaped in the page but logged as it came. The last case has neither
    // code nor error, so the log shows null.
    const QList<Case> cases{
        {"state mismatch",
         [](const QUrl &c) { return redirectWith(c, {{"code", "stolen"}, {"state", "someone-elses"}}); },
         "Authorization failed", "[WARN] [OAuth] OAuth redirect state mismatch for google."},
        {"no state",
         [](const QUrl &c) { return redirectWith(c, {{"code", "stolen"}}); }, "Authorization failed",
         "[WARN] [OAuth] OAuth redirect state mismatch for google."},
        {"provider error",
         [](const QUrl &c) { return redirectWith(c, {{"error", "<access_denied>"}, {"state", stateOf(c)}}); },
         "<p>&lt;access_denied&gt;</p><p>You can close this tab.</p>",
         "[WARN] [OAuth] OAuth redirect missing code: error=<access_denied>"},
        {"stray request",
         [](const QUrl &c) {
             QUrl u = redirectWith(c, {});
             u.setPath("/favicon.ico");
             return u;
         },
         "Authorization successful!", "[WARN] [OAuth] OAuth redirect missing code: error=null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case: the first two expect the same line, and a shared one would
        // let the first case satisfy the second.
        LogCapture logs;
        const auto [ok, page] = runFlow("google", google(), c.redirect);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(page.contains(c.pagePart)) << page.toStdString();
        EXPECT_TRUE(logs.contains(c.logLine)) << logs.lines().join('\n').toStdString();
        // No token request may go out for a rejected redirect, so a foreign code is not even
        // tried.
        EXPECT_TRUE(tokenServer.requests().isEmpty());
        EXPECT_FALSE(await(service.getAccessToken("google")).has_value());
    }
}

TEST_F(OAuthTest, FlowEndsAfter120SecondsAndRefusesLaterRequests) {
    ManualClock manual;
    OAuthTokenService timed(store, manual, browser);
    quint16 port = 0;
    // The port is picked at run time and announced by this signal, so the connection must exist
    // before authorize is called.
    QObject::connect(&timed, &OAuthTokenService::listening, [&](quint16 p) { port = p; });
    LogCapture logs;
    // Nobody answers the consent page here; the flow can end only through the clock's wait, whose
    // length the next check reads back.
    EXPECT_FALSE(await(timed.authorize("google", google())));
    EXPECT_EQ(manual.sleeps(), QList<std::chrono::milliseconds>{std::chrono::seconds(120)});
    EXPECT_TRUE(logs.contains("[WARN] [OAuth] OAuth flow timed out for google."));
    // Port 0 would be refused whatever the service did, and the check below would then prove
    // nothing.
    ASSERT_NE(port, 0);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(2000));
    // Refused, not merely unanswered: the listener is closed once the flow has ended.
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(OAuthTest, NoClientIdOrNoBrowserEndsAtOnce) {
    LogCapture logs;
    auto config = google();
    // Without a client ID the flow stops before the browser is asked, so no consent address is
    // recorded.
    config.clientId.clear();
    EXPECT_FALSE(await(service.authorize("google", config)));
    EXPECT_TRUE(logs.contains("[WARN] [OAuth] No client ID configured for google."));
    EXPECT_TRUE(browser.opened.isEmpty());

    // A browser that will not start ends the flow at once. If it went on waiting for a redirect,
    // the fixture's clock would not release it for an hour.
    browser.launches = false;
    EXPECT_FALSE(await(service.authorize("google", google())));
    EXPECT_TRUE(logs.contains("[WARN] [OAuth] Could not launch browser for OAuth."));
}

TEST_F(OAuthTest, RefreshKeepsTheOldRefreshTokenWhenNoneComesBack) {
    await(store.write("oauth.google.access_token", "old"));
    await(store.write("oauth.google.refresh_token", "keep-me"));
    // One millisecond in the past is enough to count as expired and make the next lookup refresh.
    await(store.write("oauth.google.expiry", QString::number(clock.now().toMSecsSinceEpoch() - 1)));
    tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"fresh","expires_in":60})"));

    EXPECT_TRUE(await(service.hasValidToken("google")));  // expired but refreshable
    EXPECT_EQ(await(service.getOrRefreshToken("google", google())), QStringLiteral("fresh"));
    ASSERT_EQ(tokenServer.requests().size(), 1);
    const auto form = formOf(tokenServer.requests().first().body);
    // A refresh has no redirect address and no verifier; those belong to the code exchange.
    EXPECT_EQ(namesOf(form), (QStringList{"client_id", "client_secret", "refresh_token", "grant_type"}));
    EXPECT_EQ(valueOf(form, "refresh_token"), QStringLiteral("keep-me"));
    // The answer brought no refresh token, so the old one stays. Losing it would force the user
    // through consent again at the next expiry.
    EXPECT_EQ(await(service.getRefreshToken("google")), QStringLiteral("keep-me"));
    EXPECT_EQ(await(service.getExpiry("google"))->toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch() + 60000);

    // An expiry of exactly now is not expired.
    await(store.write("oauth.google.expiry", QString::number(clock.now().toMSecsSinceEpoch())));
    EXPECT_EQ(await(service.getOrRefreshToken("google", google())), QStringLiteral("fresh"));
    // Still one request: the stored token was handed out without a refresh.
    EXPECT_EQ(tokenServer.requests().size(), 1);

    // A failed refresh changes nothing and gives absent.
    await(store.write("oauth.google.expiry", QString::number(clock.now().toMSecsSinceEpoch() - 1)));
    // Takes the place of the earlier answer for the same path, so the refresh that follows is
    // refused.
    tokenServer.route("POST", "/token", ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
    LogCapture logs;
    EXPECT_FALSE(await(service.getOrRefreshToken("google", google())).has_value());
    EXPECT_TRUE(logs.contains("[ERROR] [OAuth] Token refresh failed for google"));
    EXPECT_EQ(await(service.getAccessToken("google")), QStringLiteral("fresh"));

    await(service.clearTokens("google"));
    EXPECT_FALSE(await(service.hasValidToken("google")));
    // An access token without a known expiry counts as valid, even with no refresh token beside
    // it.
    await(store.write("oauth.google.access_token", "no-expiry"));
    EXPECT_TRUE(await(service.hasValidToken("google")));
}

TEST(OAuthScopes, ScopesOfStoredTokens) {
    // Builds the three dot-separated parts of a JWT with a placeholder head and signature. Only
    // the middle part holds data, in base64url without padding.
    const auto token = [](const QByteArray &payload) {
        return QStringLiteral("h.") +
               QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".s");
    };
    // The double space between the scopes must not produce an empty entry.
    EXPECT_EQ(OAuthTokenService::scopesOfToken(token(R"({"scp":"Mail.Read  Mail.Send"})")),
              (QStringList{"Mail.Read", "Mail.Send"}));
    EXPECT_EQ(OAuthTokenService::scopesOfToken(token(R"({"scope":["a","b"]})")), (QStringList{"a", "b"}));
    // A readable token that names no scopes gives an empty list. The two cases below cannot be
    // read as a token and give absent, so callers can tell "none" from "unknown".
    EXPECT_EQ(OAuthTokenService::scopesOfToken(token(R"({"sub":"x"})")), QStringList{});
    EXPECT_FALSE(OAuthTokenService::scopesOfToken(QStringLiteral("ya29.opaque")).has_value());
    EXPECT_FALSE(OAuthTokenService::scopesOfToken(QStringLiteral("a.!!!.c")).has_value());
}

TEST(OAuthCredentials, StoredValuesFillOnlyWhatTheBuildLeftUnset) {
    qputenv("MICROSOFT_TENANT", "contoso");
    // Set but empty counts as unset, which lets the stored client ID through after loadOverrides.
    qputenv("GOOGLE_CLIENT_ID", "");
    SecureStorageService store;
    await(store.write("oauth.config.microsoft_tenant", "ignored"));
    await(store.write("oauth.config.google_client_id", "from-store"));
    OAuthCredentialsNotifier notifier(store);
    // Still false although the store has a client ID: stored values take effect only once
    // loadOverrides has run.
    EXPECT_FALSE(notifier.credentials().hasGoogle());
    await(notifier.loadOverrides());
    // The environment's value wins over the stored one.
    EXPECT_EQ(notifier.credentials().microsoftTenant, QStringLiteral("contoso"));
    EXPECT_EQ(notifier.credentials().googleClientId, QStringLiteral("from-store"));
    EXPECT_TRUE(notifier.credentials().hasGoogle());
    // Environment and store entries outlast this test, so both are put back for those that follow.
    qunsetenv("MICROSOFT_TENANT");
    qunsetenv("GOOGLE_CLIENT_ID");
    await(store.remove("oauth.config.microsoft_tenant"));
    await(store.remove("oauth.config.google_client_id"));
}

TEST_F(OAuthTest, HugeLifetimesAreClampedNeverWrappedIntoThePast) {
    // Both exceed what a 64-bit count of milliseconds can hold. The second is 2^64 - 1: wrapped to
    // a signed value it would be -1 second, an expiry already in the past.
    for (const char *lifetime : {"1e300", "18446744073709551615"}) {
        SCOPED_TRACE(lifetime);
        await(store.write("oauth.google.access_token", "old"));
        await(store.write("oauth.google.refresh_token", "r"));
        await(store.write("oauth.google.expiry", QString::number(clock.now().toMSecsSinceEpoch() - 1)));
        tokenServer.route("POST", "/token",
                          ScriptedResponse::json(200, QByteArray(R"({"access_token":"fresh","expires_in":)") + lifetime + "}"));
        EXPECT_EQ(await(service.getOrRefreshToken("google", google())), QStringLiteral("fresh"));
        const auto expiry = await(service.getExpiry("google"));
        ASSERT_TRUE(expiry.has_value());
        // Asks only for a date far ahead, so the exact upper limit can change without touching
        // this test.
        EXPECT_GT(*expiry, clock.now().addYears(50));
        EXPECT_TRUE(await(service.hasValidToken("google")));
    }
}

// A forced new authorisation leaves the stored tokens alone until it has
// succeeded; then the new answer replaces all of them.
TEST_F(OAuthTest, ForcedReauthorizationReplacesTheTokensOnlyOnceItSucceeds) {
    const auto storeOld = [&] {
        await(store.write("oauth.google.access_token", "old-access"));
        await(store.write("oauth.google.refresh_token", "old-refresh"));
        await(store.write("oauth.google.expiry", "1800000000000"));
    };
    storeOld();
    // The user closes the consent page with an error, then the browser cannot start.
    auto denied = service.forceReauthorize("google", google());
    get(redirectWith(browser.opened.last(), {{"error", "access_denied"}, {"state", stateOf(browser.opened.last())}}));
    EXPECT_FALSE(await(std::move(denied)));
    browser.launches = false;
    EXPECT_FALSE(await(service.forceReauthorize("google", google())));
    EXPECT_EQ(await(service.getAccessToken("google")), QStringLiteral("old-access"));
    EXPECT_EQ(await(service.getRefreshToken("google")), QStringLiteral("old-refresh"));
    EXPECT_TRUE(await(service.getExpiry("google")).has_value());

    // A refused code exchange keeps them too.
    browser.launches = true;
    // Here the consent succeeds and the failure comes one step later, at the token endpoint.
    tokenServer.route("POST", "/token", ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
    auto refused = service.forceReauthorize("google", google());
    get(redirectWith(browser.opened.last(), {{"code", "c1"}, {"state", stateOf(browser.opened.last())}}));
    EXPECT_FALSE(await(std::move(refused)));
    EXPECT_EQ(await(service.getAccessToken("google")), QStringLiteral("old-access"));

    // Success: the answer's tokens, and nothing of the old ones it lacks.
    tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"new-access"})"));
    auto granted = service.forceReauthorize("google", google());
    get(redirectWith(browser.opened.last(), {{"code", "c2"}, {"state", stateOf(browser.opened.last())}}));
    EXPECT_TRUE(await(std::move(granted)));
    EXPECT_EQ(await(service.getAccessToken("google")), QStringLiteral("new-access"));
    // Unlike a refresh, a new authorisation does not keep the old refresh token or expiry: they
    // belong to the earlier grant and would not match the new access token.
    EXPECT_FALSE(await(service.getRefreshToken("google")).has_value());
    EXPECT_FALSE(await(service.getExpiry("google")).has_value());
}

} // namespace oauth_token_service_test
