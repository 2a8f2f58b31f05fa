#pragma once

#include <QString>
#include <QUrl>

namespace corvanell {

// Base addresses of the hosted language-model services. The public hosts,
// unless ANTHROPIC_BASE_URL, OPENAI_BASE_URL or OPENROUTER_BASE_URL is set
// in the environment (read at each request).
QString anthropicBaseUrl();
QString openAiBaseUrl();
QString openRouterBaseUrl();
// `path` starts with "/".
QUrl llmEndpoint(const QString &baseUrl, const QString &path);

// The application's web site, sent to OpenRouter as the referring site:
// the setting OPENROUTER_REFERER, or the public site when it is empty.
QString openRouterReferer();
// OpenRouter's own web site, named in the out-of-credits sentence.
inline constexpr const char *kOpenRouterSite = "https://openrouter.ai";

} // namespace corvanell
