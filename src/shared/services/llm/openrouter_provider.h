#pragma once

#include "shared/services/llm/openai_compatible_provider.h"

namespace corvanell {

// The OpenRouter provider: the chat-completions shape under OpenRouter's
// endpoints, with its own model names, headers and texts.
class OpenRouterProvider : public OpenAiCompatibleProvider {
public:
    explicit OpenRouterProvider(QString apiKey, LlmHttpClient::Options httpOptions = {});

    QString id() const override { return QStringLiteral("openrouter"); }
    QList<AvailableModel> availableModels() const override;
    QString resolveModel(const std::optional<QString> &modelId) const override;
    HttpHeaders headers() const override;

protected:
    Wire wire() const override;
};

QString openRouterFriendlyError(const HttpResult &result);
// The curated-family models of a decoded "/api/v1/models" body, with prices per 1,000 tokens.
QList<AvailableModel> openRouterModelsFromJson(const std::optional<OrderedJson> &body);

} // namespace corvanell
