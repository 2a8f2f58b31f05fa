#pragma once

#include "core/auth/auth_types.h"
#include "core/di/container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

class SupabaseClient;
class UrlOpener;

// The hosted-backend session: a stateless facade over the backend client's
// authentication. Nothing here throws; failures come back as AuthResult.
class SupabaseAuthService : public QObject {
    Q_OBJECT
public:
    // The redirect of the e-mails the backend sends (confirmation, recovery).
    static constexpr const char *kAuthCallback = "corvanell://auth-callback";

    SupabaseAuthService(SupabaseClient &client, UrlOpener &opener, QObject *parent = nullptr);
    ~SupabaseAuthService() override;

    QCoro::Task<AuthResult> signIn(QString email, QString password);
    QCoro::Task<AuthResult> signUp(QString email, QString password);
    QCoro::Task<AuthResult> signInWithOAuth(QString provider);  // "google", "apple"
    QCoro::Task<AuthResult> sendPasswordResetEmail(QString email);
    QCoro::Task<AuthResult> updatePassword(QString password);
    // Ends the session here (always) and at the backend. Success only when
    // both happened and the stored session is gone; a failure says what did
    // not happen, for the user.
    QCoro::Task<AuthResult> signOut();

    std::optional<AuthUser> currentUser() const;
    bool isAuthenticated() const;

    // The latest authentication state; a new listener reads this first and
    // then follows authStateChanged.
    AuthState latestState() const;

    // The backend client (table access, verification of one-time tokens).
    SupabaseClient &client() const { return m_client; }

Q_SIGNALS:
    void authStateChanged(const corvanell::AuthState &state);

private:
    SupabaseClient &m_client;
    UrlOpener &m_opener;
};

// The one service, over the container's `supabaseClientProvider`.
extern const Provider<SupabaseAuthService> supabaseAuthProvider;

} // namespace corvanell
