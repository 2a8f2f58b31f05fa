#include "core/backend/supabase_client.h"

#include "core/backend/backend_log.h"
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/iso_date.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "core/utils/pkce.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {

const AppLogger supabaseClientLog(lcBackend, "Supabase");

constexpr auto kTickInterval = std::chrono::seconds(30);
// Bounds of the session times a reply may give: a hundred years either way,
// and no later than the last second of the year 9999.
constexpr qint64 kMaxSessionSecs = 100LL * 365 * 24 * 3600;
constexpr qint64 kLatestExpirySecs = 253402300799LL;

QString notConfiguredText() {
    return QString::fromUtf8("The hosted backend is not configured (SUPABASE_URL and SUPABASE_ANON_KEY are empty).");
}

// The error text of a backend answer: "msg", then "error_description", then "message".
QString errorMessageOf(const QByteArray &body, int status) {
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    for (const char *key : {"msg", "error_description", "message"}) {
        const QString text = json.value(QLatin1String(key)).toString();
        if (!text.isEmpty()) return text;
    }
    const QString error = json.value(QString::fromUtf8("error")).toString();
    if (!error.isEmpty()) return error;
    return QString::fromUtf8("Request failed with status %1").arg(status);
}

QString errorCodeOf(const QByteArray &body) {
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    QString code = json.value(QString::fromUtf8("error_code")).toString();
    if (code.isEmpty()) code = json.value(QString::fromUtf8("error")).toString();
    return code;
}

bool isIdentifier(const QString &name) {
    static const QRegularExpression re(QString::fromUtf8("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

void requireIdentifier(const QString &name) {
    if (!isIdentifier(name)) throw BackendError(QString::fromUtf8("Invalid table or column name: %1").arg(name));
}

// The auth server refused the refresh token: unknown, already used, or its
// session ended (400, 401 or 403). A server error, a rate limit or no answer
// says nothing about the session.
bool isRefusal(const std::exception_ptr &e) {
    try {
        std::rethrow_exception(e);
    } catch (const BackendAuthError &refused) {
        return refused.status() == 400 || refused.status() == 401 || refused.status() == 403;
    } catch (...) {  // any other failure is no refusal
        return false;
    }
}

// Built outside the coroutines: GCC cannot keep an initializer list's array
// in a coroutine frame.
QJsonObject fields(const char *k1, const QString &v1, const char *k2 = nullptr, const QString &v2 = {}) {
    QJsonObject json;
    json.insert(QLatin1String(k1), v1);
    if (k2) json.insert(QLatin1String(k2), v2);
    return json;
}

HttpQuery param(const char *key, const QString &value) {
    HttpQuery query;
    query.append(qMakePair(QString::fromLatin1(key), value));
    return query;
}

} // namespace

SupabaseClient::SupabaseClient(QString url, QString anonKey, std::shared_ptr<SupabaseSessionStorage> storage,
                               Clock &clock, QObject *parent)
    : QObject(parent),
      m_url(std::move(url)),
      m_anonKey(std::move(anonKey)),
      m_storage(std::move(storage)),
      m_clock(clock),
      m_http(HttpClientOptions{QUrl(m_url), std::chrono::seconds(10), std::chrono::seconds(30),
                               {{"Accept", "application/json"}}}) {
    while (m_url.endsWith(QLatin1Char('/'))) m_url.chop(1);
    m_http.addInterceptor({[key = m_anonKey.toUtf8()](HttpRequest &r) { r.setHeader("apikey", key); }, {}, {}});
    m_ticker.setInterval(kTickInterval);
    connect(&m_ticker, &QTimer::timeout, this, &SupabaseClient::onTick);
}

SupabaseClient::~SupabaseClient() = default;

std::optional<AuthUser> SupabaseClient::currentUser() const {
    if (!m_session) return std::nullopt;
    return m_session->user;
}

QString SupabaseClient::currentAccessToken() const { return m_session ? m_session->accessToken : QString(); }

void SupabaseClient::requireConfigured() const {
    if (!isConfigured()) throw BackendError(notConfiguredText());
}

bool SupabaseClient::needsRefresh() const {
    if (!m_session) return false;
    if (m_session->accessToken.isEmpty() || !m_session->expiresAt.isValid()) return true;
    return m_session->expiresAt.addSecs(-kRefreshMargin.count()) <= m_clock.now();
}

void SupabaseClient::onTick() {
    if (!m_session || m_refreshing || !needsRefresh()) return;
    // Offline (or while the server fails), this fails at every tick until it
    // answers: a warning each time, and the session stays.
    detach([](SupabaseClient *self) -> QCoro::Task<> {
        try {
            co_await self->refreshSession();
        } catch (...) {  // offline: the session stays; the next tick tries again
            supabaseClientLog.warning(QString::fromUtf8("Background session refresh failed: ") + currentExceptionText());
        }
    }(this), "Supabase");
}

void SupabaseClient::announce(AuthChangeEvent event) {
    m_latest = AuthState{event, m_session};
    Q_EMIT authStateChanged(m_latest);
}

QCoro::Task<std::optional<QString>> SupabaseClient::setSession(std::optional<AuthSession> session,
                                                                AuthChangeEvent event) {
    m_session = std::move(session);
    if (m_session) {
        if (isConfigured()) m_ticker.start();
    } else {
        m_ticker.stop();
    }
    // Announce first: the session is in memory and usable now; keeping it
    // for the next start must not hold up the screens.
    announce(event);
    if (!m_storage) co_return std::nullopt;
    try {
        if (m_session)
            co_await m_storage->save(*m_session);
        else
            co_await m_storage->clear();
    } catch (...) {  // becomes the returned error
        const QString error = currentExceptionText();
        supabaseClientLog.error(QString::fromUtf8("Could not keep the session for the next start"), error);
        co_return error;
    }
    co_return std::nullopt;
}

QCoro::Task<> SupabaseClient::initialize() {
    if (m_initialized) co_return;
    m_initialized = true;
    std::optional<AuthSession> restored;
    if (isConfigured() && m_storage) {
        try {
            restored = co_await m_storage->load();
        } catch (...) {  // an unreadable session starts signed out
            supabaseClientLog.error(QString::fromUtf8("Could not read the stored session"), currentExceptionText());
        }
    }
    if (!restored || restored->refreshToken.isEmpty()) {
        m_session.reset();
        announce(AuthChangeEvent::initialSession);
        co_return;
    }
    // The user is signed in from the stored session at once; nothing here
    // waits on the network. The stored form carries no access token: a fresh
    // one comes in the background, and requests made meanwhile wait for it.
    restored->accessToken.clear();
    m_session = restored;
    m_ticker.start();
    announce(AuthChangeEvent::initialSession);
    detach(refreshRestoredSession(), "Supabase");
}

QCoro::Task<> SupabaseClient::refreshRestoredSession() {
    QPointer<SupabaseClient> self(this);
    try {
        // Announces the fresh token and keeps it; a refusal signs out (and
        // says so).
        co_await refreshSession();
    } catch (...) {
        // Offline, or the server failed: the user stays signed in; the next
        // tick or request refreshes.
        if (self && m_session)
            supabaseClientLog.warning(QString::fromUtf8("Could not refresh the stored session: %1").arg(currentExceptionText()));
    }
}

AuthSession SupabaseClient::sessionFromJson(const QJsonObject &json) const {
    AuthSession s;
    s.accessToken = json.value(QString::fromUtf8("access_token")).toString();
    s.refreshToken = json.value(QString::fromUtf8("refresh_token")).toString();
    const QJsonValue expiresAt = json.value(QString::fromUtf8("expires_at"));
    const QJsonValue expiresIn = json.value(QString::fromUtf8("expires_in"));
    // Times from the reply are clamped: "1e300" or 2^64-1 means "far ahead",
    // never a wrapped (past) time.
    if (expiresIn.isDouble())
        s.expiresAt = m_clock.now().addSecs(
            std::clamp(clampedInt64(expiresIn.toDouble()), -kMaxSessionSecs, kMaxSessionSecs));
    else if (expiresAt.isDouble())
        s.expiresAt = QDateTime::fromSecsSinceEpoch(
            std::clamp(clampedInt64(expiresAt.toDouble()), qint64(0), kLatestExpirySecs), Qt::UTC);
    s.user = userFromJson(json.value(QString::fromUtf8("user")).toObject());
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        throw BackendAuthError(QString::fromUtf8("The backend answered without a session."));
    return s;
}

AuthUser SupabaseClient::userFromJson(const QJsonObject &json) {
    AuthUser u;
    u.id = json.value(QString::fromUtf8("id")).toString();
    u.email = json.value(QString::fromUtf8("email")).toString();
    u.createdAt = parseIsoDateTime(json.value(QString::fromUtf8("created_at")).toString()).value_or(QDateTime());
    u.userMetadata = json.value(QString::fromUtf8("user_metadata")).toObject();
    return u;
}

AuthUser SupabaseClient::userOfReply(const HttpResponse &response) {
    const QJsonDocument doc = response.json();
    AuthUser user = userFromJson(doc.object());
    if (!doc.isObject() || user.id.isEmpty())
        throw BackendError(QString::fromUtf8("The backend answered with an unreadable user."));
    return user;
}

QJsonObject SupabaseClient::userToJson(const AuthUser &user) {
    QJsonObject json;
    json.insert(QString::fromUtf8("id"), user.id);
    json.insert(QString::fromUtf8("email"), user.email);
    if (user.createdAt.isValid()) json.insert(QString::fromUtf8("created_at"), isoUtc(user.createdAt));
    json.insert(QString::fromUtf8("user_metadata"), user.userMetadata);
    return json;
}

QCoro::Task<HttpResponse> SupabaseClient::authCall(QByteArray method, QString path, HttpQuery query,
                                                    QJsonObject body, Auth auth) {
    requireConfigured();
    bool retried = false;
    while (true) {
        if (auth == Auth::user) {
            if (!m_session) throw BackendAuthError(QString::fromUtf8("Auth session missing!"), 401);
            co_await ensureFreshSession();
        }
        HttpRequest request;
        request.method = method;
        request.path = QString::fromUtf8("/auth/v1") + path;
        request.query = query;
        if (!body.isEmpty() || method != "GET") request.setJsonBody(QJsonDocument(body));
        const QString bearer = auth == Auth::user && m_session ? m_session->accessToken : m_anonKey;
        request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
        HttpOutcomeOf outcome = co_await m_http.fetch(std::move(request));
        if (outcome) co_return std::move(outcome).value();
        const HttpError &e = outcome.failure();
        if (e.kind() != HttpError::Kind::status) throw BackendError(e.message());
        if (e.status() == 401 && auth == Auth::user && !retried && m_session) {
            retried = true;
            m_session->accessToken.clear();  // forces the refresh before the retry
            continue;
        }
        throw BackendAuthError(errorMessageOf(e.body(), e.status()), e.status(), errorCodeOf(e.body()));
    }
}

QCoro::Task<> SupabaseClient::ensureFreshSession() {
    if (needsRefresh()) co_await refreshSession();
}

QCoro::Task<AuthSession> SupabaseClient::refreshSession() {
    requireConfigured();
    if (m_refreshing) {
        // One refresh at a time: a refresh token can be used once.
        co_await qCoro(this, &SupabaseClient::refreshSettled);
        if (m_refreshFailure) std::rethrow_exception(m_refreshFailure);
        if (!m_session) throw BackendAuthError(QString::fromUtf8("Auth session missing!"));
        // A copy: QCoro's return_value moves from an lvalue it is given, which
        // would empty the session's tokens.
        co_return AuthSession(*m_session);
    }
    std::exception_ptr failure;
    try {
        AuthSession session = co_await runRefresh();
        co_await setSession(session, AuthChangeEvent::tokenRefreshed);
        co_return session;
    } catch (...) {  // handled below (a refused session is refreshed once)
        failure = std::current_exception();
    }
    // Only a refusal ends the session; any other failure leaves it as being
    // offline does, and the next tick or request tries again.
    if (isRefusal(failure) && m_session) {
        supabaseClientLog.warning(QString::fromUtf8("Session refresh was refused; signed out"));
        co_await setSession(std::nullopt, AuthChangeEvent::signedOut);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<AuthSession> SupabaseClient::runRefresh() {
    if (!m_session || m_session->refreshToken.isEmpty())
        throw BackendAuthError(QString::fromUtf8("Auth session missing!"), 401);
    m_refreshing = true;
    m_refreshFailure = nullptr;
    const QString used = m_session->refreshToken;
    try {
        QJsonObject body = fields("refresh_token", used);
        const HttpResponse response = co_await authCall(
            "POST", QString::fromUtf8("/token"), param("grant_type", QString::fromUtf8("refresh_token")),
            body, Auth::anonymous);
        // A sign-out (or another sign-in) while the answer was on its way
        // wins: the answer must not bring the old session back.
        if (!m_session || m_session->refreshToken != used)
            throw BackendError(QString::fromUtf8("The session changed while it was being refreshed."));
        AuthSession session = sessionFromJson(response.json().object());
        m_session = session;
        m_refreshing = false;
        Q_EMIT refreshSettled();
        co_return session;
    } catch (...) {  // kept for the callers waiting on this refresh
        m_refreshFailure = std::current_exception();
        // A refusal of a session that has since been replaced (signed out,
        // or another sign-in) says nothing about the current one: it must
        // not sign that one out.
        if (m_session && m_session->refreshToken != used)
            m_refreshFailure = std::make_exception_ptr(
                BackendError(QString::fromUtf8("The session changed while it was being refreshed.")));
        m_refreshing = false;
        Q_EMIT refreshSettled();
        std::rethrow_exception(m_refreshFailure);
    }
}

QCoro::Task<std::optional<AuthSession>> SupabaseClient::signUp(QString email, QString password,
                                                                QString redirectTo) {
    QJsonObject body = fields("email", email, "password", password);
    const HttpResponse response = co_await authCall(
        "POST", QString::fromUtf8("/signup"), param("redirect_to", redirectTo), body, Auth::anonymous);
    const QJsonObject json = response.json().object();
    if (json.contains(QString::fromUtf8("access_token"))) {
        AuthSession session = sessionFromJson(json);
        co_await setSession(session, AuthChangeEvent::signedIn);
        co_return session;
    }
    co_return std::nullopt;
}

QCoro::Task<AuthSession> SupabaseClient::signInWithPassword(QString email, QString password) {
    QJsonObject body = fields("email", email, "password", password);
    const HttpResponse response = co_await authCall(
        "POST", QString::fromUtf8("/token"), param("grant_type", QString::fromUtf8("password")), body,
        Auth::anonymous);
    AuthSession session = sessionFromJson(response.json().object());
    co_await setSession(session, AuthChangeEvent::signedIn);
    co_return session;
}

QCoro::Task<> SupabaseClient::resetPasswordForEmail(QString email, QString redirectTo) {
    QJsonObject body = fields("email", email);
    co_await authCall("POST", QString::fromUtf8("/recover"), param("redirect_to", redirectTo), body,
                      Auth::anonymous);
}

QCoro::Task<AuthSession> SupabaseClient::verifyOtp(QString tokenHash, QString type) {
    QJsonObject body = fields("type", type, "token_hash", tokenHash);
    const HttpResponse response =
        co_await authCall("POST", QString::fromUtf8("/verify"), {}, body, Auth::anonymous);
    AuthSession session = sessionFromJson(response.json().object());
    co_await setSession(session, type == QLatin1String("recovery") ? AuthChangeEvent::passwordRecovery
                                                                   : AuthChangeEvent::signedIn);
    co_return session;
}

QCoro::Task<AuthUser> SupabaseClient::getUser() {
    const HttpResponse response = co_await authCall("GET", QString::fromUtf8("/user"), {}, {}, Auth::user);
    co_return userOfReply(response);
}

QCoro::Task<AuthUser> SupabaseClient::updateUser(QJsonObject attributes) {
    const HttpResponse response = co_await authCall("PUT", QString::fromUtf8("/user"), {}, attributes, Auth::user);
    // An unreadable answer fails the call; it never replaces the signed-in user.
    AuthUser user = userOfReply(response);
    if (m_session) {
        AuthSession session = *m_session;
        session.user = user;
        co_await setSession(session, AuthChangeEvent::userUpdated);
    }
    co_return user;
}

QCoro::Task<> SupabaseClient::signOut() {
    requireConfigured();
    if (!m_session) co_return;
    const QString accessToken = m_session->accessToken;
    // The local session ends whatever the backend says: a user who signs out
    // must not stay signed in because the network is down.
    const std::optional<QString> notForgotten = co_await setSession(std::nullopt, AuthChangeEvent::signedOut);
    // The backend is told even when this device kept its copy; that copy,
    // which would sign the user in again at the next start, is the failure
    // reported first.
    std::exception_ptr backendFailure;
    if (!accessToken.isEmpty()) {
        try {
            co_await logout(accessToken);
        } catch (...) {  // handled below
            backendFailure = std::current_exception();
        }
    }
    if (notForgotten) throw SessionNotForgottenError(*notForgotten);
    if (backendFailure) std::rethrow_exception(backendFailure);
}

QCoro::Task<> SupabaseClient::logout(QString accessToken) {
    HttpRequest request;
    request.method = "POST";
    request.path = QString::fromUtf8("/auth/v1/logout");
    request.query = param("scope", QString::fromUtf8("local"));
    request.setJsonBody(QJsonDocument(QJsonObject()));
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    const HttpOutcomeOf outcome = co_await m_http.fetch(std::move(request));
    if (outcome) co_return;
    const HttpError &e = outcome.failure();
    if (e.kind() != HttpError::Kind::status) throw BackendError(e.message());
    // An expired or unknown session is already over at the backend.
    if (e.status() == 401 || e.status() == 403 || e.status() == 404) co_return;
    throw BackendAuthError(errorMessageOf(e.body(), e.status()), e.status(), errorCodeOf(e.body()));
}

QUrl SupabaseClient::oauthSignInUrl(QString provider, QString redirectTo) {
    requireConfigured();
    m_codeVerifier = Pkce::newVerifier();
    QUrl url(m_url + QString::fromUtf8("/auth/v1/authorize"));
    HttpQuery query = param("provider", provider);
    query += param("redirect_to", redirectTo);
    query += param("code_challenge", Pkce::challengeS256(m_codeVerifier));
    query += param("code_challenge_method", QStringLiteral("s256"));
    HttpRequest r;
    r.path = url.toString();
    r.query = query;
    return m_http.resolve(r);
}

QCoro::Task<AuthSession> SupabaseClient::exchangeCodeForSession(QString authCode) {
    if (m_codeVerifier.isEmpty())
        throw BackendAuthError(QString::fromUtf8("No sign-in is waiting for this code."));
    QJsonObject body = fields("auth_code", authCode, "code_verifier", m_codeVerifier);
    const HttpResponse response = co_await authCall(
        "POST", QString::fromUtf8("/token"), param("grant_type", QString::fromUtf8("pkce")), body,
        Auth::anonymous);
    m_codeVerifier.clear();
    AuthSession session = sessionFromJson(response.json().object());
    co_await setSession(session, AuthChangeEvent::signedIn);
    co_return session;
}

QCoro::Task<HttpResponse> SupabaseClient::restCall(HttpRequest request) {
    requireConfigured();
    bool retried = false;
    while (true) {
        if (m_session) co_await ensureFreshSession();
        HttpRequest attempt = request;
        const QString bearer = m_session && !m_session->accessToken.isEmpty() ? m_session->accessToken : m_anonKey;
        attempt.setHeader("Authorization", "Bearer " + bearer.toUtf8());
        HttpOutcomeOf outcome = co_await m_http.fetch(std::move(attempt));
        if (outcome) co_return std::move(outcome).value();
        const HttpError &e = outcome.failure();
        if (e.kind() != HttpError::Kind::status) throw BackendError(e.message());
        if (e.status() == 401 && m_session && !retried) {
            retried = true;
            m_session->accessToken.clear();
            continue;
        }
        throw BackendError(errorMessageOf(e.body(), e.status()), e.status());
    }
}

QCoro::Task<QJsonArray> SupabaseClient::select(QString table, QList<TableFilter> filters,
                                                std::optional<TableOrder> order) {
    requireIdentifier(table);
    HttpRequest request;
    request.method = "GET";
    request.path = QString::fromUtf8("/rest/v1/") + table;
    request.query += param("select", QString::fromUtf8("*"));
    for (const auto &f : filters) {
        requireIdentifier(f.column);
        request.query.append(qMakePair(f.column, QString::fromUtf8("eq.") + f.value));
    }
    if (order) {
        requireIdentifier(order->column);
        request.query += param("order",
                              order->column + (order->descending ? QString::fromUtf8(".desc") : QString::fromUtf8(".asc")) +
                                  (order->nullsLast ? QString::fromUtf8(".nullslast") : QString::fromUtf8(".nullsfirst")));
    }
    const HttpResponse response = co_await restCall(std::move(request));
    const QJsonDocument doc = response.json();
    if (!doc.isArray()) throw BackendError(QString::fromUtf8("The backend answered with an unreadable row list."));
    co_return doc.array();
}

QCoro::Task<> SupabaseClient::upsert(QString table, QJsonArray rows, QStringList onConflict) {
    requireIdentifier(table);
    if (onConflict.isEmpty()) throw BackendError(QString::fromUtf8("An upsert must name its conflict columns."));
    for (const auto &c : onConflict) requireIdentifier(c);
    HttpRequest request;
    request.method = "POST";
    request.path = QString::fromUtf8("/rest/v1/") + table;
    request.query += param("on_conflict", onConflict.join(QLatin1Char(',')));
    request.setJsonBody(QJsonDocument(rows));
    request.setHeader("Prefer", "resolution=merge-duplicates,return=minimal");
    co_await restCall(std::move(request));
}

QCoro::Task<> SupabaseClient::remove(QString table, QList<TableFilter> filters) {
    requireIdentifier(table);
    // A delete without a filter would empty the table.
    if (filters.isEmpty()) throw BackendError(QString::fromUtf8("A delete needs at least one filter."));
    HttpRequest request;
    request.method = "DELETE";
    request.path = QString::fromUtf8("/rest/v1/") + table;
    for (const auto &f : filters) {
        requireIdentifier(f.column);
        request.query.append(qMakePair(f.column, QString::fromUtf8("eq.") + f.value));
    }
    co_await restCall(std::move(request));
}

} // namespace corvanell
