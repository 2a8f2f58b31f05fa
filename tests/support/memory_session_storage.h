#pragma once

#include "core/backend/supabase_session_storage.h"

#include <optional>
#include <utility>

namespace corvanell::test {

// Keeps the session in memory only.
class MemorySessionStorage final : public SupabaseSessionStorage {
public:
    // A copy: co_return of a member would move from it.
    QCoro::Task<std::optional<AuthSession>> load() override { co_return std::optional<AuthSession>(m_session); }
    QCoro::Task<> save(AuthSession session) override {
        m_session = std::move(session);
        co_return;
    }
    QCoro::Task<> clear() override {
        m_session.reset();
        co_return;
    }

private:
    std::optional<AuthSession> m_session;
};

} // namespace corvanell::test
