#include "core/navigation/supabase_router_session.h"

#include "core/auth/supabase_auth_service.h"

namespace corvanell {

SupabaseRouterSession::SupabaseRouterSession(SupabaseAuthService &auth, QObject *parent)
    : RouterSession(parent), m_auth(auth) {
    connect(&m_auth, &SupabaseAuthService::authStateChanged, this, [this] { Q_EMIT authStateChanged(); });
}

bool SupabaseRouterSession::isAuthenticated() const { return m_auth.isAuthenticated(); }

} // namespace corvanell
