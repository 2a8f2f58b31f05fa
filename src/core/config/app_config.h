#pragma once

#include <QString>

namespace corvanell {

// Application environments. Start-up sets `development`, the only one in use.
enum class Environment { development, staging, production };

QString environmentName(Environment env);

// Static holder of the current environment.
class AppConfig {
public:
    static Environment environment();
    static void setEnvironment(Environment env);
    static bool isDevelopment();

    // A setting: the environment variable `name` when set, else the value
    // compiled into the build configuration (see build_settings.h).
    static QString setting(const char *name);
};

} // namespace corvanell
