#pragma once

#include "core/auth/auth_types.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Where the backend client keeps its session between runs. The stored form
// holds the user, the expiry and the refresh token, never the access token:
// a restored session gets a fresh access token from the refresh token.
class SupabaseSessionStorage {
public:
    virtual ~SupabaseSessionStorage() = default;
    virtual QCoro::Task<std::optional<AuthSession>> load() = 0;
    virtual QCoro::Task<> save(AuthSession session) = 0;
    virtual QCoro::Task<> clear() = 0;
};

} // namespace corvanell
