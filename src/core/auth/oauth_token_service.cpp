/*
 * Runs a browser sign-in through a loopback listener and keeps the resulting tokens in the secure
 * store for later reads and refreshes. A sign-in waits for the redirect, then passes its code
 * through exchangeCode, requestTokens and storeTokens; a refresh joins the same path at
 * requestTokens. The storage keys carry only the provider string, not the user, so the retired
 * flag is shared by the stages and looked at again after suspensions. Failures in sign-in and
 * refresh become false, while the plain getters let store errors through.
 */
#include "core/auth/oauth_token_service.h"

#include "core/auth/oauth_log.h"
#include "core/auth/oauth_redirect_listener.h"
#include "core/storage/secure_storage_service.h"
#include "core/platform/url_opener.h"
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "core/utils/pkce.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {

const AppLogger oauthTokenServiceLog(lcOAuth, "OAuth");

// The one place that builds storage names: key("google", "expiry") gives "oauth.google.expiry".
// Changing the format would leave tokens already stored under names that nothing reads.
QString key(const QString &p, const char *name) { return QString::fromLatin1("oauth.") + p + QLatin1Char('.') + QLatin1String(name); }

// Encodes names and values separately, so a separator inside a value cannot split a field: code
// "a/b" followed by grant_type "x" gives "code=a%2Fb&grant_type=x". An empty list gives an empty
// body.
QByteArray formEncode(const QList<QPair<QString, QString>> &fields) {
    QByteArray out;
    for (const auto &[k, v] : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return out;
}

// Returns a one-element list rather than a pair, so callers can start a form with it and append
// more with +=, keeping the order.
QList<QPair<QString, QString>> field(const char *name, const QString &value) {
    return {qMakePair(QString::fromLatin1(name), value)};
}

QString successPage() {
    return QString::fromUtf8("<html><body><h2>Authorization successful!</h2>"
                             "<p>You can close this tab and return to Corvanell.</p></body></html>");
}

// The error text comes from the redirect's query string, so it is escaped before it becomes part
// of the page.
QString failurePage(const QString &error) {
    return QString::fromUtf8("<html><body><h2>Authorization failed</h2><p>") + error.toHtmlEscaped() +
           QString::fromUtf8("</p><p>You can close this tab.</p></body></html>");
}

// JSON numbers are read as doubles here, so 3600 and 3600.0 both pass, while 3600.5 and the string
// "3600" do not. storeTokens treats a value that fails as if no lifetime had been sent.
bool isIntegral(const QJsonValue &v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::trunc(d);
}

// Longest token lifetime taken from a reply: a larger "expires_in" (1e300,
// 2^64-1) reads as this long, never as a wrapped, past time.
constexpr qint64 kMaxTokenLifetimeSecs = 100LL * 365 * 24 * 3600;

// True (logged) when the service is gone or retired: no token may be stored.
bool tokensRefused(const QPointer<OAuthTokenService> &service, const QString &p) {
    if (service && !service->retired()) return false;
    oauthTokenServiceLog.warning(QString::fromUtf8("OAuth tokens for %1 not stored: the session has ended.").arg(p));
    return true;
}

} // namespace

const Provider<OAuthTokenService> oauthTokenServiceProvider{"oauthTokenService", perUser, [](Ref &ref) {
    auto service = std::make_unique<OAuthTokenService>(ref.read(secureStorageProvider), ref.read(clockProvider),
                                                       ref.read(urlOpenerProvider));
    OAuthTokenService *raw = service.get();
    // The pointer stays good after the return because only ownership of the object moves. Retiring
    // on drop stops a flow that is still suspended from storing tokens under keys the next user
    // shares.
    onEntryDropped(ref.container(), oauthTokenServiceProvider, raw, [raw] { raw->retire(); });
    return service;
}};

OAuthTokenService::OAuthTokenService(SecureStorageService &store, Clock &clock, UrlOpener &opener, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock), m_opener(opener) {}

OAuthTokenService::~OAuthTokenService() = default;

void OAuthTokenService::retire() {
    if (m_retired) return;
    // Set before the listener is looked at, so retiring an idle service still refuses later
    // sign-ins and token writes.
    m_retired = true;
    if (!m_listener) return;
    m_listener->close();
    m_listeningPort = 0;
    // The waiting flow resumes from the event loop, not inside the
    // container's invalidation that retired this service.
    QTimer::singleShot(0, m_listener.data(), [listener = m_listener] {
        // The listener is also the timer's context object, so if the flow finishes and destroys it
        // first, this call is simply dropped.
        if (listener) listener->abandon();
    });
}

// With TokenWrite::update, an answer that brings no refresh token leaves the stored one in place.
QCoro::Task<bool> OAuthTokenService::authorize(QString p, OAuthProviderConfig config) {
    co_return co_await authorizeAndStore(std::move(p), std::move(config), TokenWrite::update);
}

// The whole flow behind authorize and forceReauthorize, which differ only in the write mode. The
// arguments are taken by value because the coroutine can outlive the caller's own copies. Its
// frame owns the listener, so the listener lives until the flow ends, through the waits for the
// redirect and the token exchange.
QCoro::Task<bool> OAuthTokenService::authorizeAndStore(QString p, OAuthProviderConfig config, TokenWrite write) {
    if (config.clientId.isEmpty()) {
        oauthTokenServiceLog.warning(QString::fromUtf8("No client ID configured for %1.").arg(p));
        co_return false;
    }
    if (m_retired) {
        oauthTokenServiceLog.warning(QString::fromUtf8("OAuth sign-in for %1 refused: the session has ended.").arg(p));
        co_return false;
    }
    auto listener = std::make_unique<OAuthRedirectListener>();
    // A non-owning handle through which retire() reaches the waiting flow. Being a QPointer, it
    // turns null when the frame destroys the listener.
    m_listener = listener.get();
    try {
        if (!listener->listen()) throw std::runtime_error("could not listen on the loopback address");
        listener->start();
        m_listeningPort = listener->port();
        // Built only after listen() has succeeded, because the port is part of it. The same string
        // goes out again in the token exchange, where OAuth expects it to match the one in the
        // consent request.
        const QString redirectUri = QString::fromUtf8("http://localhost:%1").arg(listener->port());
        const QString state = Pkce::newState();
        // The verifier stays in this frame until the token exchange; the browser sees only its
        // S256 challenge. The token endpoint can then tie the code to the client that began the
        // flow.
        const QString verifier = Pkce::newVerifier();

        QUrl consent(config.authorizationEndpoint);
        QUrlQuery query;
        const auto add = [&query](const char *k, const QString &v) {
            // QUrlQuery takes percent sequences as already encoded and leaves a plus sign alone,
            // so values are encoded first: the scopes "a b" go in as "a%20b".
            query.addQueryItem(QString::fromLatin1(k), QString::fromLatin1(QUrl::toPercentEncoding(v)));
        };
        add("client_id", config.clientId);
        add("redirect_uri", redirectUri);
        add("response_type", QString::fromUtf8("code"));
        add("scope", config.scopes.join(QLatin1Char(' ')));
        // Google issues a refresh token for offline access, and forcing the consent prompt makes
        // it do so again on a repeated sign-in. Both fields are sent whichever provider is
        // configured.
        add("access_type", QString::fromUtf8("offline"));
        add("prompt", QString::fromUtf8("consent"));
        add("state", state);
        add("code_challenge", Pkce::challengeS256(verifier));
        add("code_challenge_method", QString::fromUtf8("S256"));
        // This replaces a query string that the configured endpoint may already have; it does not
        // add to it.
        consent.setQuery(query);
        // Emitted once the port is open but before the browser starts, so a receiver can connect
        // before a redirect arrives.
        Q_EMIT listening(m_listeningPort);

        if (!m_opener.open(consent)) {
            oauthTokenServiceLog.warning(QString::fromUtf8("Could not launch browser for OAuth."));
            listener->close();
            m_listeningPort = 0;
            co_return false;
        }

        // The time limit belongs to the listener: it ends with the flow.
        OAuthRedirectListener *raw = listener.get();
        m_clock.callAfter(std::chrono::duration_cast<std::chrono::milliseconds>(kFlowTimeout), raw,
                          [raw] { raw->timeOut(); });
        // A signal emitted before the await begins would be missed and the flow would never resume
        // from it, so a listener that has already settled skips the wait.
        if (!listener->settled()) co_await qCoro(listener.get(), &OAuthRedirectListener::done);

        // Timeout and abandonment are sorted out before the query is read, since in those cases
        // there may be no redirect to read.
        if (listener->timedOut()) {
            oauthTokenServiceLog.warning(QString::fromUtf8("OAuth flow timed out for %1.").arg(p));
            listener->close();
            m_listeningPort = 0;
            co_return false;
        }
        // The flag is tested beside abandoned() to cover a session that ended after the redirect
        // settled the listener but before this coroutine resumed.
        if (listener->abandoned() || m_retired) {
            oauthTokenServiceLog.warning(QString::fromUtf8("OAuth flow for %1 ended: the session has ended.").arg(p));
            listener->close();
            m_listeningPort = 0;
            co_return false;
        }

        const QUrlQuery &redirect = listener->query();
        // Presence is tested apart from the value, so a bare "error=" still counts as an error.
        const bool hasError = redirect.hasQueryItem(QString::fromUtf8("error"));
        const QString error = redirect.queryItemValue(QString::fromUtf8("error"), QUrl::FullyDecoded);
        const QString code = redirect.queryItemValue(QString::fromUtf8("code"), QUrl::FullyDecoded);
        const QString returnedState = redirect.queryItemValue(QString::fromUtf8("state"), QUrl::FullyDecoded);
        // A redirect that does not carry our state was not started by this
        // flow: its code is never exchanged.
        const bool stateMatches = returnedState == state;
        // With "code=abc&state=other" the code is present but unusable: the browser gets the
        // mismatch page and the flow ends in false. With only "error=access_denied" the page shows
        // that text and the log names it.
        const bool codeUsable = !code.isEmpty() && stateMatches;

        // The page is sent before the exchange starts, so the browser tab does not wait for the
        // token endpoint.
        if (hasError)
            listener->respond(failurePage(error));
        else if (!code.isEmpty() && !stateMatches)
            listener->respond(failurePage(QString::fromUtf8("The sign-in response did not match this request.")));
        else
            listener->respond(successPage());

        if (codeUsable) {
            const bool ok = co_await exchangeCode(p, config, code, redirectUri, verifier, write);
            listener->close();
            m_listeningPort = 0;
            co_return ok;
        }
        if (!code.isEmpty())
            oauthTokenServiceLog.warning(QString::fromUtf8("OAuth redirect state mismatch for %1.").arg(p));
        else
            oauthTokenServiceLog.warning(QString::fromUtf8("OAuth redirect missing code: error=%1")
                            .arg(hasError ? error : QString::fromUtf8("null")));
        listener->close();
        m_listeningPort = 0;
        co_return false;
    } catch (...) {  // reported as not connected (false) below
        oauthTokenServiceLog.error(QString::fromUtf8("OAuth authorize failed for %1").arg(p), currentExceptionText());
    }
    // Only a caught exception gets here: the paths inside the try block clean up and return for
    // themselves.
    listener->close();
    m_listeningPort = 0;
    co_return false;
}

QCoro::Task<bool> OAuthTokenService::forceReauthorize(QString p, OAuthProviderConfig config) {
    // The stored tokens stay until the new authorisation has succeeded: a
    // flow the user cancels, or one that fails, keeps the working connection.
    co_return co_await authorizeAndStore(std::move(p), std::move(config), TokenWrite::replace);
}

// Adds the code-specific fields to the shared token request. The redirect URI and verifier must be
// the ones this flow used for its consent URL.
QCoro::Task<bool> OAuthTokenService::exchangeCode(QString p, OAuthProviderConfig config, QString code,
                                                  QString redirectUri, QString verifier, TokenWrite write) {
    try {
        auto fields = field("code", code);
        fields += field("redirect_uri", redirectUri);
        fields += field("grant_type", QString::fromUtf8("authorization_code"));
        fields += field("code_verifier", verifier);
        // Awaited inside the try block, so an exception from the request or from the store is
        // caught here; handing on the unawaited task would let it escape.
        co_return co_await requestTokens(p, config, fields, write, "Token exchange");
    } catch (...) {  // reported as not connected (false) below
        oauthTokenServiceLog.error(QString::fromUtf8("Token exchange failed for %1").arg(p), currentExceptionText());
    }
    co_return false;
}

// The common end of a first exchange and a refresh: the client's identity comes first, then the
// fields of the given grant.
QCoro::Task<bool> OAuthTokenService::requestTokens(QString p, OAuthProviderConfig config,
                                                   QList<QPair<QString, QString>> grant, TokenWrite write,
                                                   const char *what) {
    auto fields = field("client_id", config.clientId);
    // A public client has no secret, and then the field is left out instead of being sent empty.
    if (!config.clientSecret.isEmpty()) fields += field("client_secret", config.clientSecret);
    fields += grant;
    HttpRequest request;
    request.method = "POST";
    request.path = config.tokenEndpoint;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    request.body = formEncode(fields);
    const HttpOutcomeOf response = co_await m_http.fetch(std::move(request));
    if (!response) {
        // "Token exchange failed for google", "Token refresh failed for google".
        oauthTokenServiceLog.error(QString::fromUtf8("%1 failed for %2").arg(QLatin1String(what), p), response.failure().message());
        co_return false;
    }
    const QJsonDocument doc = response->json();
    // Both callers catch this, log it and return false.
    if (!doc.isObject()) throw std::runtime_error("the token answer is not a JSON object");
    co_return co_await storeTokens(p, doc.object(), write);
}

// Writes the access token first, then the refresh token, then the expiry. Each store call can
// suspend, and the service may be retired or destroyed meanwhile, so the QPointer is tested before
// members are used again.
QCoro::Task<bool> OAuthTokenService::storeTokens(QString p, QJsonObject body, TokenWrite write) {
    const QString access = body.value(QString::fromUtf8("access_token")).toString();
    // toString() gives an empty string for a value that is not a string, so a numeric access_token
    // counts as missing too and nothing is written.
    if (access.isEmpty()) co_return false;
    // The keys are the same for every user: tokens that arrive after the
    // session ended would be the next user's.
    QPointer self = this;
    if (tokensRefused(self, p)) co_return false;
    co_await m_store.write(key(p, "access_token"), access);
    if (tokensRefused(self, p)) co_return false;
    const QString refresh = body.value(QString::fromUtf8("refresh_token")).toString();
    // Refresh answers may leave out the refresh token, meaning that the old one goes on working,
    // so update keeps it. Under replace the old one belongs to the earlier grant and is removed.
    if (!refresh.isEmpty()) co_await m_store.write(key(p, "refresh_token"), refresh);
    else if (write == TokenWrite::replace) co_await m_store.remove(key(p, "refresh_token"));
    if (tokensRefused(self, p)) co_return false;
    const QJsonValue expiresIn = body.value(QString::fromUtf8("expires_in"));
    if (isIntegral(expiresIn)) {
        // A negative lifetime becomes 0. The upper bound is 3153600000 seconds, so multiplying by
        // 1000 stays far inside 64 bits. With the clock at 1700000000000 ms, 3600 gives an expiry
        // of 1700003600000.
        const qint64 secs = std::clamp(clampedInt64(expiresIn.toDouble()), qint64(0), kMaxTokenLifetimeSecs);
        const qint64 expiry = m_clock.nowMs() + secs * 1000;
        co_await m_store.write(key(p, "expiry"), QString::number(expiry));
    } else if (write == TokenWrite::replace) {
        // Without this, the expiry of the replaced token would be applied to the new one.
        co_await m_store.remove(key(p, "expiry"));
    }
    oauthTokenServiceLog.info(QString::fromUtf8("Stored OAuth tokens for %1.").arg(p));
    co_return true;
}

// With no stored refresh token this returns false without a network call. The write mode is
// update, so an answer without a new refresh token does not lose the one just used.
QCoro::Task<bool> OAuthTokenService::refreshAccessToken(QString p, OAuthProviderConfig config) {
    try {
        const auto refresh = co_await m_store.read(key(p, "refresh_token"));
        if (!refresh || refresh->isEmpty()) co_return false;
        auto fields = field("refresh_token", *refresh);
        fields += field("grant_type", QString::fromUtf8("refresh_token"));
        co_return co_await requestTokens(p, config, fields, TokenWrite::update, "Token refresh");
    } catch (...) {  // reported as not refreshed (false) below
        oauthTokenServiceLog.error(QString::fromUtf8("Token refresh failed for %1").arg(p), currentExceptionText());
    }
    co_return false;
}

// Returns whatever is stored, expired or not; getOrRefreshToken is the variant that looks at the
// expiry.
QCoro::Task<std::optional<QString>> OAuthTokenService::getAccessToken(QString p) {
    co_return co_await m_store.read(key(p, "access_token"));
}

QCoro::Task<std::optional<QString>> OAuthTokenService::getRefreshToken(QString p) {
    co_return co_await m_store.read(key(p, "refresh_token"));
}

// Missing, malformed and out-of-range texts all give no expiry, and the callers then treat the
// token as not expired.
QCoro::Task<std::optional<QDateTime>> OAuthTokenService::getExpiry(QString p) {
    const auto text = co_await m_store.read(key(p, "expiry"));
    if (!text) co_return std::nullopt;
    // Stricter than toLongLong(), which would also accept leading blanks or a plus sign.
    static const QRegularExpression digits(QString::fromUtf8("^-?[0-9]+$"));
    if (!digits.match(*text).hasMatch()) co_return std::nullopt;
    bool ok = false;
    const qint64 ms = text->toLongLong(&ok);
    // A long run of digits such as 99999999999999999999 passes the pattern but does not fit in 64
    // bits.
    if (!ok) co_return std::nullopt;
    co_return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

// Answers from the store alone, without contacting the provider. An expired access token still
// counts as valid when a refresh token is present, since it can be renewed; a token without an
// expiry counts as valid as well.
QCoro::Task<bool> OAuthTokenService::hasValidToken(QString p) {
    const auto access = co_await getAccessToken(p);
    if (!access || access->isEmpty()) co_return false;
    const auto expiry = co_await getExpiry(p);
    if (expiry && *expiry < m_clock.now()) {
        const auto refresh = co_await getRefreshToken(p);
        co_return refresh && !refresh->isEmpty();
    }
    co_return true;
}

// A missing or empty access token gives nothing at once, even if a refresh token is stored. Only a
// token whose expiry lies strictly before now is refreshed; one expiring exactly now is returned
// as it is.
QCoro::Task<std::optional<QString>> OAuthTokenService::getOrRefreshToken(QString p, OAuthProviderConfig config) {
    const auto access = co_await getAccessToken(p);
    if (!access || access->isEmpty()) co_return std::nullopt;
    const auto expiry = co_await getExpiry(p);
    if (expiry && *expiry < m_clock.now()) {
        const bool refreshed = co_await refreshAccessToken(p, config);
        if (!refreshed) co_return std::nullopt;
        // The refresh reports only success, and the local copy is the expired token, so the new
        // one is read back from the store.
        co_return co_await getAccessToken(p);
    }
    co_return access;
}

// The access token goes first: if a later removal fails, hasValidToken and getOrRefreshToken
// already find nothing to use.
QCoro::Task<> OAuthTokenService::clearTokens(QString p) {
    co_await m_store.remove(key(p, "access_token"));
    co_await m_store.remove(key(p, "refresh_token"));
    co_await m_store.remove(key(p, "expiry"));
}

QCoro::Task<std::optional<QStringList>> OAuthTokenService::getStoredScopes(QString p) {
    const auto access = co_await getAccessToken(p);
    if (!access || access->isEmpty()) co_return std::nullopt;
    co_return scopesOfToken(*access);
}

// Reads the middle part of a JWT-shaped token. The signature is not examined, so the result is
// only what the token says about itself.
std::optional<QStringList> OAuthTokenService::scopesOfToken(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    // The strict option makes a foreign character fail the decoding; by default Qt would skip it
    // and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(),
                                                        QByteArray::Base64UrlEncoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject payload = doc.object();
    QJsonValue value = payload.value(QStringLiteral("scp"));
    // The fallback applies only when "scp" is absent. A null "scp" is present, so it gives an
    // empty list without "scope" being read.
    if (value.isUndefined()) value = payload.value(QStringLiteral("scope"));
    QStringList scopes;
    if (value.isString()) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        scopes = value.toString().split(blanks, Qt::SkipEmptyParts);
    } else if (value.isArray()) {
        // QJsonDocument holds only arrays and objects, so an item that is not a string is wrapped
        // first: 5 becomes "[5]", and cutting off the first and last character leaves "5".
        for (const auto &item : value.toArray())
            scopes << (item.isString() ? item.toString()
                                       : QString::fromUtf8(QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact))
                                             .mid(1).chopped(1));
    }
    // A readable payload with neither claim gives an empty list, which differs from the absent
    // result of an opaque token.
    return scopes;
}

} // namespace corvanell

