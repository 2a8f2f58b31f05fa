/*
 * Builds the hosted-backend client when its provider is first read and runs its start-up
 * initialisation. The factory gathers the two settings, the session storage and the clock; the
 * start-up task then works on a shared pointer to that same instance.
 */
#include "core/backend/supabase_config.h"

#include "core/backend/backend_log.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/config/app_config.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger supabaseConfigLog(lcBackend, "Supabase");

// Takes the pointer by value so the coroutine's frame keeps the client alive while it is
// suspended.
QCoro::Task<bool> restore(std::shared_ptr<SupabaseClient> client) {
    if (!client->isInitialized()) co_await client->initialize();
    co_return true;
}
} // namespace

const Provider<SupabaseClient> supabaseClientProvider{"supabaseClient", [](Ref &ref) {
    const QString url = AppConfig::setting("SUPABASE_URL");
    const QString anonKey = AppConfig::setting("SUPABASE_ANON_KEY");
    if (url.isEmpty() || anonKey.isEmpty())
        supabaseConfigLog.warning(QString::fromUtf8("No hosted backend configured (SUPABASE_URL); sign-in is unavailable"));
    // The container owns the storage; the client only uses it.
    const std::shared_ptr<SupabaseSessionStorage> storage(std::shared_ptr<void>(),
                                                          &ref.read(secureSessionStorageProvider));
    // The storage pointer has no owner, so releasing it deletes nothing. `ref.read` keeps the
    // storage entry alive until the client is deleted.
    return std::make_unique<SupabaseClient>(url, anonKey, storage, ref.read(clockProvider));
}};

QCoro::Task<bool> SupabaseConfig::initialize(Container &container) {
    return restore(container.hold(supabaseClientProvider));
}

} // namespace corvanell
