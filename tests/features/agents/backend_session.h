#pragma once

#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_session_storage.h"
#include "core/platform/url_opener.h"

#include "app_state.h"
#include "support/local_backend.h"
#include "support/manual_clock.h"
#include "support/memory_session_storage.h"
#include "support/temp_home.h"

namespace corvanell::test {

// Opens nothing, and says so.
class NoOpener final : public UrlOpener {
public:
    bool open(const QUrl &) override { return false; }
};

// The app's state over a backend client of its own, signed out at first.
// Mirroring tests add their repositories' accessors.
struct BackendSession {
    explicit BackendSession(LocalBackend &server) : BackendSession(server.url(), server.anonKey()) {}
    // Over the backend at `url` (a relay in front of the local backend, say).
    BackendSession(const QString &url, const QString &anonKey)
        : client(url, anonKey, std::make_unique<MemorySessionStorage>(), clock),
          state([this](Container &c) {
              c.overrideWith(supabaseAuthProvider, [this](Ref &) {
                  return std::make_unique<SupabaseAuthService>(client, opener);
              });
          }) {
        await(client.initialize());
    }
    SupabaseAuthService &auth() { return state.read(supabaseAuthProvider); }

    TempHome home;
    ManualClock clock{QDateTime::currentDateTime()};
    NoOpener opener;
    SupabaseClient client;
    AppState state;
};

} // namespace corvanell::test
