#pragma once

#include "core/utils/logger.h"
#include "shared/services/llm/llm_http_client.h"
#include "shared/services/llm/llm_provider.h"
#include "shared/services/llm/llm_stream.h"

namespace corvanell {

// A provider that speaks the OpenAI chat-completions shape. Subclasses say
// where and how: endpoints, headers, model names, texts and the live list.
class OpenAiCompatibleProvider : public LlmProvider {
public:
    QCoro::Task<LlmResponse> complete(LlmRequest request) override;
    LlmStream chatStream(LlmRequest request) override;
    bool supportsNativePdf() const override { return false; }
    void warmUp() override;
    QCoro::Task<QList<AvailableModel>> fetchAvailableModels() override;

    // The model name the endpoint expects for a caller's model id.
    virtual QString resolveModel(const std::optional<QString> &modelId) const = 0;
    virtual HttpHeaders headers() const = 0;

    // Everything one request needs, copied so that a call outlives the provider.
    struct Wire {
        QString providerId;
        QUrl chatUrl;
        QUrl modelsUrl;
        HttpHeaders headers;
        AppLogger log;
        FriendlyErrorFn friendlyError;
        QList<AvailableModel> (*modelsFromJson)(const std::optional<OrderedJson> &body);
    };

protected:
    OpenAiCompatibleProvider(QString apiKey, LlmHttpClient::Options httpOptions);
    virtual Wire wire() const = 0;

    QString m_apiKey;
    std::shared_ptr<LlmHttpClient> m_http;
};

// The user-facing sentence for a failed request to an OpenAI-style service
// named `vendor` ("OpenAI", "OpenRouter"); `outOfCredits` is its 402 sentence,
// when it has one. Logs "<vendor> API error: <status>" (never the body).
QString openAiStyleFriendlyError(const HttpResult &result, const QString &vendor, const AppLogger &log,
                                 const std::optional<QString> &outOfCredits = std::nullopt);

} // namespace corvanell
