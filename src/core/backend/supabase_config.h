#pragma once

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Clock;
class SupabaseClient;
class SupabaseSessionStorage;

// The one-time set-up of the hosted-backend client at start-up, and the
// access to it. Start-up awaits `initialize()` before the container exists.
class SupabaseConfig {
public:
    // Sets the client up from the settings SUPABASE_URL and SUPABASE_ANON_KEY,
    // with its session kept in the secure store, and restores the session.
    // A second call is skipped. Completes with true.
    static QCoro::Task<bool> initialize();

    // The same, with the parts given (tests, tools).
    static QCoro::Task<bool> initialize(QString url, QString anonKey,
                                        std::unique_ptr<SupabaseSessionStorage> storage, Clock &clock);

    // The client. Before `initialize`, an unconfigured client that reports
    // an error for every call and has nobody signed in.
    static SupabaseClient &client();

    // Drops the client (tests, process end).
    static void reset();
};

} // namespace corvanell
