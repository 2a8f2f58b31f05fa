/*
 * Looks up named settings and holds the process-wide current environment. A setting comes from the
 * process's environment variables first and then from a table of build-time values; the current
 * environment plays no part in that choice.
 */
#include "core/config/app_config.h"

#include "core/config/build_settings.h"

#include <QByteArray>
#include <cstring>

namespace corvanell {

namespace {
// A plain global without a lock: set it before other threads start reading it.
Environment g_environment = Environment::development;

const char *compiledSetting(const char *name) {
    struct Entry { const char *name; const char *value; };
    static const Entry entries[] = {
        {"SUPABASE_URL", build::kSupabaseUrl},
        {"SUPABASE_ANON_KEY", build::kSupabaseAnonKey},
        {"FASTAPI_URL", build::kFastApiUrl},
        {"API_BASE_URL", build::kApiBaseUrl},
        {"GOOGLE_CLIENT_ID", build::kGoogleClientId},
        {"GOOGLE_CLIENT_SECRET", build::kGoogleClientSecret},
        {"MICROSOFT_CLIENT_ID", build::kMicrosoftClientId},
        {"MICROSOFT_TENANT", build::kMicrosoftTenant},
        {"CRASH_REPORT_URL", build::kCrashReportUrl},
        {"OPENROUTER_REFERER", build::kOpenRouterReferer},
    };
    for (const auto &e : entries) {
        if (std::strcmp(e.name, name) == 0) return e.value;
    }
    // An unlisted name gives an empty string rather than null, so to callers it looks like a
    // setting left blank.
    return "";
}
} // namespace

QString environmentName(Environment env) {
    switch (env) {
    case Environment::development: return QStringLiteral("development");
    case Environment::staging: return QStringLiteral("staging");
    case Environment::production: return QStringLiteral("production");
    }
    return QStringLiteral("development");
}

Environment AppConfig::environment() { return g_environment; }
void AppConfig::setEnvironment(Environment env) { g_environment = env; }
bool AppConfig::isDevelopment() { return g_environment == Environment::development; }

QString AppConfig::setting(const char *name) {
    // Tests for presence, not content: a variable set to an empty value still hides the compiled
    // one, which lets a run blank out a built-in setting.
    if (qEnvironmentVariableIsSet(name)) return qEnvironmentVariable(name);
    return QString::fromUtf8(compiledSetting(name));
}

} // namespace corvanell
