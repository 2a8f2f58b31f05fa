/*
 * Answers the router's questions from the auth service at the moment of asking and turns each
 * stream state into a bare signal, so listeners must query again to learn what changed.
 */
#include "core/navigation/supabase_router_session.h"

#include "core/auth/auth_state_stream.h"
#include "core/auth/supabase_auth_service.h"

namespace corvanell {

SupabaseRouterSession::SupabaseRouterSession(SupabaseAuthService &auth, AuthStateStream &states, QObject *parent)
    : RouterSession(parent), m_auth(auth) {
    connect(&states, &AuthStateStream::stateChanged, this, [this] { Q_EMIT authStateChanged(); });
}

bool SupabaseRouterSession::isAuthenticated() const { return m_auth.isAuthenticated(); }

bool SupabaseRouterSession::isPasswordRecoverySignIn() const {
    // The recovery event alone is not enough: without a signed-in user the answer is false.
    return m_auth.latestState().event == AuthChangeEvent::passwordRecovery && m_auth.isAuthenticated();
}

} // namespace corvanell
