#include "core/backend/supabase_config.h"

#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/config/app_config.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

#include <QCoreApplication>

namespace corvanell {

namespace {
const AppLogger log("Supabase");

SystemClock &systemClock() {
    static SystemClock clock;
    return clock;
}

// The client is a QObject with sockets and timers: it must go while the
// application object still exists, not among the static destructors.
std::unique_ptr<SupabaseClient> &instance() {
    static std::unique_ptr<SupabaseClient> client;
    static bool cleanupRegistered = false;
    if (!cleanupRegistered && QCoreApplication::instance()) {
        cleanupRegistered = true;
        qAddPostRoutine([] { instance().reset(); });
    }
    return client;
}
} // namespace

QCoro::Task<bool> SupabaseConfig::initialize() {
    if (instance() && instance()->isInitialized()) co_return true;
    co_return co_await initialize(AppConfig::setting("SUPABASE_URL"), AppConfig::setting("SUPABASE_ANON_KEY"),
                                  std::make_unique<SecureSessionStorage>(), systemClock());
}

QCoro::Task<bool> SupabaseConfig::initialize(QString url, QString anonKey,
                                             std::unique_ptr<SupabaseSessionStorage> storage, Clock &clock) {
    auto &client = instance();
    if (client && client->isInitialized()) co_return true;
    if (url.isEmpty() || anonKey.isEmpty())
        log.warning(QString::fromUtf8("No hosted backend configured (SUPABASE_URL); sign-in is unavailable"));
    client = std::make_unique<SupabaseClient>(url, anonKey, std::move(storage), clock);
    co_await client->initialize();
    co_return true;
}

SupabaseClient &SupabaseConfig::client() {
    auto &client = instance();
    if (!client) client = std::make_unique<SupabaseClient>(QString(), QString(), nullptr, systemClock());
    return *client;
}

void SupabaseConfig::reset() { instance().reset(); }

} // namespace corvanell
