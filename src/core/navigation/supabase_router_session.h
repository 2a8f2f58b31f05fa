#pragma once

#include "core/navigation/router_session.h"

namespace corvanell {

class AuthStateStream;
class SupabaseAuthService;

// The router's view of the hosted-backend session: one subscription to the
// authentication-state stream, forwarded as refresh notifications. The
// subscription ends when this object is destroyed.
class SupabaseRouterSession : public RouterSession {
    Q_OBJECT
public:
    SupabaseRouterSession(SupabaseAuthService &auth, AuthStateStream &states, QObject *parent = nullptr);
    bool isAuthenticated() const override;
    bool isPasswordRecoverySignIn() const override;

private:
    SupabaseAuthService &m_auth;
};

} // namespace corvanell
