/*
 * Works out the addresses that requests go to and the referer value, taking an environment
 * variable or a setting first and a built-in default when that is blank.
 */
#include "shared/services/llm/llm_endpoints.h"

#include "core/config/app_config.h"

namespace corvanell {

namespace {
QString fromEnvironment(const char *name, const char *fallback) {
    QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty()) value = QString::fromLatin1(fallback);
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}
} // namespace

QString anthropicBaseUrl() { return fromEnvironment("ANTHROPIC_BASE_URL", "https://api.anthropic.com"); }
QString openAiBaseUrl() { return fromEnvironment("OPENAI_BASE_URL", "https://api.openai.com"); }
QString openRouterBaseUrl() { return fromEnvironment("OPENROUTER_BASE_URL", "https://openrouter.ai"); }

QUrl llmEndpoint(const QString &baseUrl, const QString &path) { return QUrl(baseUrl + path); }

QString openRouterReferer() {
    const QString value = AppConfig::setting("OPENROUTER_REFERER").trimmed();
    return value.isEmpty() ? QStringLiteral("https://corvanell.ai") : value;
}

} // namespace corvanell
