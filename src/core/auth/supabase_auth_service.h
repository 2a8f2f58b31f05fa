#pragma once

#include "core/auth/auth_types.h"
#include "core/di/container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The hosted-backend session: a stateless facade over the backend client's
// authentication. Nothing here throws; failures come back as AuthResult.
class SupabaseAuthService : public QObject {
    Q_OBJECT
public:
    explicit SupabaseAuthService(QObject *parent = nullptr);
    ~SupabaseAuthService() override;

    QCoro::Task<AuthResult> signIn(QString email, QString password);
    QCoro::Task<AuthResult> signUp(QString email, QString password);
    QCoro::Task<AuthResult> signInWithOAuth(QString provider);  // "google", "apple"
    QCoro::Task<AuthResult> sendPasswordResetEmail(QString email);
    QCoro::Task<AuthResult> updatePassword(QString password);
    QCoro::Task<> signOut();

    std::optional<AuthUser> currentUser() const;
    bool isAuthenticated() const;

    // The latest authentication state; a new listener reads this first and
    // then follows authStateChanged.
    AuthState latestState() const;

Q_SIGNALS:
    void authStateChanged(const corvanell::AuthState &state);
};

inline const Provider<SupabaseAuthService> supabaseAuthProvider{"supabaseAuth", [](Ref &) {
    return std::make_unique<SupabaseAuthService>();
}};

} // namespace corvanell
