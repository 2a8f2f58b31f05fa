/*
 * Builds a fixed demonstration profile with dates relative to the injected clock, so a test can
 * control them.
 */
#include "core/auth/mock_auth_service.h"

#include "core/utils/clock.h"

namespace corvanell {

const Provider<AuthService> authServiceProvider{"authService", [](Ref &ref) -> std::unique_ptr<AuthService> {
    return std::make_unique<MockAuthService>(ref.read(clockProvider));
}};

UserProfile MockAuthService::currentUser() const {
    // Read once, so that createdAt lies exactly 30 days before lastLoginAt.
    const QDateTime now = m_clock.now();
    UserProfile p;
    p.id = QStringLiteral("user-demo-owner");
    p.name = QStringLiteral("Demo Owner");
    p.email = QStringLiteral("demo.owner@corvanell.local");
    p.createdAt = now.addDays(-30);
    p.lastLoginAt = now;
    p.emailVerified = false;
    p.workspaceId = QStringLiteral("ws-demo");
    return p;
}

} // namespace corvanell
