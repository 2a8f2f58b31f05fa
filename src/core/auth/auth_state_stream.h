#pragma once

#include "core/auth/supabase_auth_service.h"
#include "core/di/container.h"

#include <QObject>
#include <functional>

namespace corvanell {

// The authentication-state stream as listeners use it: `listen` hands the
// latest state to the new listener at once, then every later one, until the
// returned connection is dropped or `context` goes.
class AuthStateStream : public QObject {
    Q_OBJECT
public:
    explicit AuthStateStream(SupabaseAuthService &auth, QObject *parent = nullptr);

    AuthState latest() const { return m_auth.latestState(); }
    QMetaObject::Connection listen(QObject *context, std::function<void(const AuthState &)> listener);

Q_SIGNALS:
    void stateChanged(const corvanell::AuthState &state);

private:
    SupabaseAuthService &m_auth;
};

inline const Provider<AuthStateStream> authStateProvider{"authState", [](Ref &ref) {
    return std::make_unique<AuthStateStream>(ref.watch(supabaseAuthProvider));
}};

} // namespace corvanell
