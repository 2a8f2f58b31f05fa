/*
 * Relays the auth service's state changes through a signal of its own, which listeners connect to.
 */
#include "core/auth/auth_state_stream.h"

namespace corvanell {

AuthStateStream::AuthStateStream(SupabaseAuthService &auth, QObject *parent) : QObject(parent), m_auth(auth) {
    connect(&m_auth, &SupabaseAuthService::authStateChanged, this, &AuthStateStream::stateChanged);
}

QMetaObject::Connection AuthStateStream::listen(QObject *context, std::function<void(const AuthState &)> listener) {
    // Has to precede the connect, which moves the listener away.
    listener(m_auth.latestState());
    return connect(this, &AuthStateStream::stateChanged, context, std::move(listener));
}

} // namespace corvanell
