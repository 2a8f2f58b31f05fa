/*
 * Supplies the OpenAI side of the shared chat-completions provider: headers, accepted model names,
 * endpoint URLs, error texts and the filter for the live model list. wire() gathers these into one
 * value, calling headers() at that moment so the bearer key is already inside it. The last two
 * entries are plain function pointers, so they need no provider object when they run.
 */
#include "shared/services/llm/openai_provider.h"

#include "shared/services/llm/llm_endpoints.h"
#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/llm_log.h"

#include <QRegularExpression>

namespace corvanell {

namespace {
const AppLogger openaiProviderLog(lcLlm, "OpenAI");
} // namespace

OpenAIProvider::OpenAIProvider(QString apiKey, LlmHttpClient::Options httpOptions)
    : OpenAiCompatibleProvider(std::move(apiKey), httpOptions) {}

QString OpenAIProvider::resolveModel(const std::optional<QString> &modelId) const {
    if (modelId && (*modelId == QLatin1String("gpt-5.4") || *modelId == QLatin1String("gpt-4.1") ||
                    *modelId == QLatin1String("o3")))
        return *modelId;
    // An absent or unlisted id falls back here without an error: "o3" is sent as it is, "o4"
    // becomes "gpt-5.4".
    return QStringLiteral("gpt-5.4");
}

HttpHeaders OpenAIProvider::headers() const {
    return {{"Authorization", "Bearer " + m_apiKey.toUtf8()}, {"Content-Type", "application/json"}};
}

OpenAiCompatibleProvider::Wire OpenAIProvider::wire() const {
    const QString base = openAiBaseUrl();
    return Wire{QStringLiteral("openai"),
                llmEndpoint(base, QStringLiteral("/v1/chat/completions")),
                llmEndpoint(base, QStringLiteral("/v1/models")),
                headers(),
                openaiProviderLog,
                &openAiFriendlyError,
                &openAiModelsFromJson};
}

QString openAiFriendlyError(const HttpResult &result) {
    return openAiStyleFriendlyError(result, QStringLiteral("OpenAI"), openaiProviderLog);
}

QList<AvailableModel> openAiModelsFromJson(const std::optional<OrderedJson> &body) {
    static const QRegularExpression oSeries(QStringLiteral("^o[0-9]+"));
    QList<AvailableModel> out;
    forEachListedModel(body, [&](const OrderedJson &, const QString &id) {
        const QString lower = id.toLower();
        // Matching ignores case, but the id is stored as received. "o3-mini" passes because a
        // digit follows the "o"; "omni-1" does not. The return skips just this element.
        if (!lower.startsWith(QLatin1String("gpt-")) && !oSeries.match(lower).hasMatch()) return;
        out.append(AvailableModel{id, id, QStringLiteral("OpenAI"), 0, 0, 0, QString()});
    });
    return out;
}

} // namespace corvanell
