#pragma once

#include "core/navigation/router_session.h"

namespace corvanell {

class SupabaseAuthService;

// The router's view of the hosted-backend session: one subscription to the
// service's authentication states, forwarded as refresh notifications. The
// subscription ends when this object is destroyed.
class SupabaseRouterSession : public RouterSession {
    Q_OBJECT
public:
    explicit SupabaseRouterSession(SupabaseAuthService &auth, QObject *parent = nullptr);
    bool isAuthenticated() const override;

private:
    SupabaseAuthService &m_auth;
};

} // namespace corvanell
