#include "shared/services/llm/openai_compatible_provider.h"

#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/openai_chat_format.h"

namespace corvanell {

namespace {

QCoro::Task<LlmResponse> sendComplete(std::shared_ptr<LlmHttpClient> http, OpenAiCompatibleProvider::Wire wire,
                                      QByteArray body) {
    HttpResult result;
    try {
        result = co_await http->postJson(wire.chatUrl, wire.headers, std::move(body));
        if (result.ok()) {
            LlmResponse parsed = parseOpenAiResponse(decodeReplyBody(result.body), wire.log);
            parsed.providerId = wire.providerId;
            co_return parsed;
        }
    } catch (...) {
        wire.log.error(QStringLiteral("complete unexpected"), currentExceptionText());
        co_return LlmResponse::failure(QString::fromUtf8(kCouldNotReachBrain), wire.providerId);
    }
    co_return LlmResponse::failure(wire.friendlyError(result), wire.providerId);
}

QCoro::Task<QList<AvailableModel>> fetchModels(std::shared_ptr<LlmHttpClient> http,
                                               OpenAiCompatibleProvider::Wire wire) {
    try {
        const HttpResult result = co_await http->get(wire.modelsUrl, wire.headers);
        if (!result.ok())
            throw std::runtime_error(
                QStringLiteral("HTTP %1 %2").arg(result.status).arg(result.errorMessage).toStdString());
        co_return wire.modelsFromJson(decodeReplyBody(result.body));
    } catch (...) {
        wire.log.warning(QStringLiteral("fetchAvailableModels failed: ") + currentExceptionText());
    }
    co_return QList<AvailableModel>{};
}

} // namespace

OpenAiCompatibleProvider::OpenAiCompatibleProvider(QString apiKey, LlmHttpClient::Options httpOptions)
    : m_apiKey(std::move(apiKey)), m_http(std::make_shared<LlmHttpClient>(httpOptions)) {}

QCoro::Task<LlmResponse> OpenAiCompatibleProvider::complete(QList<LlmMessage> messages,
                                                            std::optional<QString> modelId, QString systemPrompt,
                                                            QList<ToolDefinition> tools,
                                                            std::optional<QString> cacheableSystemPrefix,
                                                            std::optional<int> maxOutputTokens) {
    Wire w = wire();
    QByteArray body;
    try {
        body = toCompactText(openAiRequestBody(resolveModel(modelId),
                                               openAiSystemText(cacheableSystemPrefix, systemPrompt), messages,
                                               tools, maxOutputTokens, false))
                   .toUtf8();
    } catch (...) {
        w.log.error(QStringLiteral("complete unexpected"), currentExceptionText());
        return [](QString id) -> QCoro::Task<LlmResponse> {
            co_return LlmResponse::failure(QString::fromUtf8(kCouldNotReachBrain), id);
        }(w.providerId);
    }
    return sendComplete(m_http, std::move(w), std::move(body));
}

QCoro::AsyncGenerator<QString> OpenAiCompatibleProvider::chatStream(QList<LlmMessage> messages,
                                                                    std::optional<QString> modelId,
                                                                    QString systemPrompt,
                                                                    std::optional<int> maxOutputTokens) {
    Wire w = wire();
    const QByteArray body =
        toCompactText(openAiRequestBody(resolveModel(modelId), systemPrompt, messages, {}, maxOutputTokens, true))
            .toUtf8();
    return streamSseReply(m_http, w.chatUrl, w.headers, body, &openAiSseRule, w.log, w.friendlyError);
}

QCoro::Task<QList<AvailableModel>> OpenAiCompatibleProvider::fetchAvailableModels() {
    return fetchModels(m_http, wire());
}

} // namespace corvanell
