#pragma once

#include "core/auth/auth_types.h"
#include "core/backend/supabase_errors.h"
#include "core/backend/supabase_session_storage.h"
#include "core/network/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Clock;

// An equality filter on a table column: `column` = `value`.
struct TableFilter {
    QString column;
    QString value;
};

struct TableOrder {
    QString column;
    bool descending = true;
    bool nullsLast = true;
};

// Our client of the hosted backend (GoTrue authentication and PostgREST
// tables over their public REST protocol). It owns the session: keeps it in
// its session storage, restores it at start, refreshes the access token
// before it expires (and once after a 401), and announces every change on
// `authStateChanged`. Failures are thrown: BackendAuthError for an answer of
// the authentication service, BackendError for everything else.
class SupabaseClient : public QObject {
    Q_OBJECT
public:
    // Refresh this long before the access token expires.
    static constexpr std::chrono::seconds kRefreshMargin{60};

    SupabaseClient(QString url, QString anonKey, std::shared_ptr<SupabaseSessionStorage> storage, Clock &clock,
                   QObject *parent = nullptr);
    ~SupabaseClient() override;

    bool isConfigured() const { return !m_url.isEmpty() && !m_anonKey.isEmpty(); }
    QString url() const { return m_url; }

    // Restores the stored session and announces the initial state without
    // waiting on the network: a restored user is signed in at once and the
    // session is refreshed in the background (announced as tokenRefreshed; a
    // refused refresh signs out, a failed one keeps the session). Runs once;
    // later calls return at once.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    std::optional<AuthSession> currentSession() const { return m_session; }
    std::optional<AuthUser> currentUser() const;
    // The access token as it stands (no refresh); empty without a session.
    QString currentAccessToken() const;
    AuthState latestState() const { return m_latest; }

    // Authentication.
    // Sign-up answers with a session only when the backend confirms at once.
    QCoro::Task<std::optional<AuthSession>> signUp(QString email, QString password, QString redirectTo);
    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password);
    // Only the auth server's refusal of the refresh token (400, 401, 403)
    // ends the session (signedOut); after a server error, a rate limit or no
    // answer the session stays and the next tick or request tries again.
    QCoro::Task<AuthSession> refreshSession();
    QCoro::Task<> resetPasswordForEmail(QString email, QString redirectTo);
    // Verifies a one-time token hash ("signup", "magiclink", "recovery",
    // "invite", "email_change", "email") and signs in with its session.
    QCoro::Task<AuthSession> verifyOtp(QString tokenHash, QString type);
    QCoro::Task<AuthUser> getUser();
    QCoro::Task<AuthUser> updateUser(QJsonObject attributes);
    // Ends the session here at once and then at the backend; a failure of
    // the backend call is thrown after the local session is gone, and so is
    // a stored session that could not be removed (`SessionNotForgottenError`,
    // once the backend was told).
    QCoro::Task<> signOut();

    // The provider's sign-in address (PKCE, S256). The verifier stays in
    // memory until `exchangeCodeForSession` uses it.
    QUrl oauthSignInUrl(QString provider, QString redirectTo);
    bool hasPendingCodeExchange() const { return !m_codeVerifier.isEmpty(); }
    QCoro::Task<AuthSession> exchangeCodeForSession(QString authCode);

    // Tables of the signed-in user.
    QCoro::Task<QJsonArray> select(QString table, QList<TableFilter> filters = {},
                                   std::optional<TableOrder> order = std::nullopt);
    // Inserts or merges rows; `onConflict` names the unique key (user_id plus
    // the record's key columns) so rows are matched on the whole key.
    QCoro::Task<> upsert(QString table, QJsonArray rows, QStringList onConflict);
    QCoro::Task<> remove(QString table, QList<TableFilter> filters);

    static AuthUser userFromJson(const QJsonObject &json);
    // The user a reply to GET or PUT /user names; throws `BackendError` when
    // the reply is no user (not an object, or without an id).
    static AuthUser userOfReply(const HttpResponse &response);
    static QJsonObject userToJson(const AuthUser &user);

Q_SIGNALS:
    void authStateChanged(const corvanell::AuthState &state);
    void refreshSettled();

private:
    enum class Auth { anonymous, user };
    QCoro::Task<HttpResponse> authCall(QByteArray method, QString path, HttpQuery query, QJsonObject body,
                                       Auth auth);
    QCoro::Task<HttpResponse> restCall(HttpRequest request);
    QCoro::Task<> ensureFreshSession();
    QCoro::Task<> refreshRestoredSession();
    QCoro::Task<AuthSession> runRefresh();
    AuthSession sessionFromJson(const QJsonObject &json) const;
    // Announces the session, then keeps it for the next start (or removes the
    // kept one); the text of a failure to do so, which is logged.
    QCoro::Task<std::optional<QString>> setSession(std::optional<AuthSession> session, AuthChangeEvent event);
    // Ends the session of `accessToken` at the backend; an unknown or expired
    // one is already over.
    QCoro::Task<> logout(QString accessToken);
    void announce(AuthChangeEvent event);
    void requireConfigured() const;
    bool needsRefresh() const;
    void onTick();

    QString m_url;
    QString m_anonKey;
    std::shared_ptr<SupabaseSessionStorage> m_storage;
    Clock &m_clock;
    HttpClient m_http;
    std::optional<AuthSession> m_session;
    AuthState m_latest;
    QString m_codeVerifier;
    bool m_initialized = false;
    bool m_refreshing = false;
    std::exception_ptr m_refreshFailure;
    QTimer m_ticker;
};

} // namespace corvanell
