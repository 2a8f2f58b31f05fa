#pragma once

#include "core/backend/supabase_session_storage.h"

namespace corvanell {

// Keeps the backend session in the secure store under "supabase.session.v1",
// unlisted so that the wipe on a user switch (which runs right after a
// sign-in) leaves it alone. The value holds the refresh token, the expiry and
// the user; the access token is never stored.
class SecureSessionStorage final : public SupabaseSessionStorage {
public:
    static constexpr const char *kKey = "supabase.session.v1";

    QCoro::Task<std::optional<AuthSession>> load() override;
    QCoro::Task<> save(AuthSession session) override;
    QCoro::Task<> clear() override;
};

} // namespace corvanell
