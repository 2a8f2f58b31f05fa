/*
 * Wraps the Anthropic client as a provider: completed replies pass through a small coroutine that
 * stamps the provider id on them, while streams are handed on as they come. The live model list
 * takes its own path, with its own HTTP client and key copy, and yields an empty list on failure.
 */
#include "shared/services/llm/claude_provider.h"

#include "core/utils/logger.h"
#include "shared/services/llm/llm_endpoints.h"
#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/llm_log.h"

namespace corvanell {

namespace {

const AppLogger claudeProviderLog(lcLlm, "Claude.Provider");

// Owns the inner task by value, so it stays alive in this frame until its reply arrives. Failed
// replies are stamped too.
QCoro::Task<LlmResponse> tagged(QCoro::Task<LlmResponse> reply) {
    co_return (co_await std::move(reply)).withProviderId(QStringLiteral("anthropic"));
}

QCoro::Task<QList<AvailableModel>> fetchModels(std::shared_ptr<LlmHttpClient> http, QUrl url, HttpHeaders headers) {
    try {
        const HttpResult result = co_await http->get(url, std::move(headers));
        // Throwing sends a bad status down the same path as a network or parsing error: one
        // warning in the log, then the empty list.
        if (!result.ok())
            throw std::runtime_error(
                QStringLiteral("HTTP %1 %2").arg(result.status).arg(result.errorMessage).toStdString());
        co_return claudeModelsFromJson(decodeReplyBody(result.body));
    } catch (...) {  // the contract: no models on any failure (the curated list stays)
        claudeProviderLog.warning(QStringLiteral("fetchAvailableModels failed: ") + currentExceptionText());
    }
    co_return QList<AvailableModel>{};
}

} // namespace

QList<AvailableModel> claudeModelsFromJson(const std::optional<OrderedJson> &body) {
    QList<AvailableModel> out;
    forEachListedModel(body, [&](const OrderedJson &entry, const QString &id) {
        const auto name = jsonText(entry, "display_name");
        // A missing or empty display_name falls back to the id, so a picker row always has a
        // label. The listing supplies only id and name here; the context window is a fixed 200000
        // and both prices are 0.
        out.append(AvailableModel{id, name && !name->isEmpty() ? *name : id, QStringLiteral("Anthropic"), 200000, 0,
                                  0, QString()});
    });
    return out;
}

// The key is copied, not moved, because the service and the list request each keep one.
ClaudeProvider::ClaudeProvider(QString apiKey, LlmHttpClient::Options httpOptions)
    : m_service(apiKey, std::make_shared<LlmHttpClient>(httpOptions)), m_listKey(apiKey),
      m_listHttp(std::make_shared<LlmHttpClient>(httpOptions)) {}

QList<AvailableModel> ClaudeProvider::availableModels() const { return curatedModelsOf(QStringLiteral("Anthropic")); }

QCoro::Task<LlmResponse> ClaudeProvider::complete(LlmRequest request) {
    return tagged(m_service.complete(std::move(request)));
}

LlmStream ClaudeProvider::chatStream(LlmRequest request) {
    return m_service.chatStream(std::move(request));
}

QCoro::Task<QList<AvailableModel>> ClaudeProvider::fetchAvailableModels() {
    return fetchModels(m_listHttp, llmEndpoint(anthropicBaseUrl(), QStringLiteral("/v1/models")),
                       HttpHeaders{{"x-api-key", m_listKey.toUtf8()}, {"anthropic-version", "2023-06-01"}});
}

} // namespace corvanell
