#pragma once

#include "core/auth/auth_service.h"
#include "core/di/container.h"

namespace corvanell {

class Clock;

// The one AuthService: the demonstration owner of the local workspace.
class MockAuthService final : public AuthService {
public:
    explicit MockAuthService(const Clock &clock) : m_clock(clock) {}
    // A new profile on every call, its dates taken from the moment of the call.
    UserProfile currentUser() const override;

private:
    const Clock &m_clock;
};

extern const Provider<AuthService> authServiceProvider;

} // namespace corvanell
