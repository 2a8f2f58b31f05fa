#pragma once

#include "core/di/container.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class SupabaseClient;

// The hosted-backend client of a container, from the settings SUPABASE_URL
// and SUPABASE_ANON_KEY, its session kept in the secure store, on the
// container's clock. Without both settings it is unconfigured: every call
// fails with a clear error and nobody is signed in. Tests override it to
// point at the local backend.
extern const Provider<SupabaseClient> supabaseClientProvider;

// The one-time set-up of the hosted-backend client at start-up.
class SupabaseConfig {
public:
    // Restores the session of the container's client. A second call is
    // skipped. Completes with true. The task holds the client, not the
    // container.
    static QCoro::Task<bool> initialize(Container &container);
};

} // namespace corvanell
