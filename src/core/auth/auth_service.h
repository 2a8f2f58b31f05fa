#pragma once

#include "core/auth/user_profile.h"

namespace corvanell {

// The legacy local identity: supplies the local profile. Independent of the
// hosted-backend session.
class AuthService {
public:
    virtual ~AuthService() = default;
    virtual UserProfile currentUser() const = 0;
};

} // namespace corvanell
