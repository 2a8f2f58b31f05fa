#include "shared/services/llm/openai_provider.h"

#include "shared/services/llm/llm_endpoints.h"
#include "shared/services/llm/llm_json.h"

#include <QRegularExpression>

namespace corvanell {

namespace {
const AppLogger log("OpenAI");
} // namespace

OpenAIProvider::OpenAIProvider(QString apiKey, LlmHttpClient::Options httpOptions)
    : OpenAiCompatibleProvider(std::move(apiKey), httpOptions) {}

QString OpenAIProvider::resolveModel(const std::optional<QString> &modelId) const {
    if (modelId && (*modelId == QLatin1String("gpt-5.4") || *modelId == QLatin1String("gpt-4.1") ||
                    *modelId == QLatin1String("o3")))
        return *modelId;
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
                log,
                &openAiFriendlyError,
                &openAiModelsFromJson};
}

QString openAiFriendlyError(const HttpResult &result) {
    log.warning(QStringLiteral("OpenAI API error: %1")
                    .arg(result.status ? QString::number(result.status) : QStringLiteral("null")));
    const std::optional<QString> message =
        result.outcome == HttpOutcome::status ? serviceErrorMessage(result.body) : std::nullopt;
    switch (result.status) {
    case 400: return QStringLiteral("OpenAI rejected the request: ") + message.value_or(QStringLiteral("bad input"));
    case 401:
        return QStringLiteral("That OpenAI API key doesn't look right. Open Settings → AI Provider and double-check "
                              "what you pasted.");
    case 429: return QStringLiteral("OpenAI is rate-limiting me. Give it a moment and try again.");
    case 500:
    case 502:
    case 503:
        return QStringLiteral("OpenAI is having trouble right now (%1). Try again in a minute.").arg(result.status);
    default: break;
    }
    QString detail = result.status ? QString::number(result.status) : result.errorMessage;
    if (detail.isEmpty()) detail = QStringLiteral("unknown error");
    return QStringLiteral("Couldn't reach OpenAI (%1). Check your internet connection.").arg(detail);
}

QList<AvailableModel> openAiModelsFromJson(const std::optional<OrderedJson> &body) {
    static const QRegularExpression oSeries(QStringLiteral("^o[0-9]+"));
    QList<AvailableModel> out;
    if (!body || !body->is_object()) return out;
    const auto data = body->find("data");
    if (data == body->end() || !data->is_array()) return out;
    for (const auto &element : *data) {
        if (!element.is_object()) continue;
        const auto id = jsonText(element, "id");
        if (!id || id->isEmpty()) continue;
        const QString lower = id->toLower();
        if (!lower.startsWith(QLatin1String("gpt-")) && !oSeries.match(lower).hasMatch()) continue;
        out.append(AvailableModel{*id, *id, QStringLiteral("OpenAI"), 0, 0, 0, QString()});
    }
    return out;
}

} // namespace corvanell
