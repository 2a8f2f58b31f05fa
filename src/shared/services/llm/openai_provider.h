#pragma once

#include "shared/services/llm/openai_compatible_provider.h"

namespace corvanell {

// The OpenAI provider over the chat-completions API.
class OpenAIProvider : public OpenAiCompatibleProvider {
public:
    explicit OpenAIProvider(QString apiKey, LlmHttpClient::Options httpOptions = {});

    QString id() const override { return QStringLiteral("openai"); }
    QList<AvailableModel> availableModels() const override { return {}; }
    QString resolveModel(const std::optional<QString> &modelId) const override;
    HttpHeaders headers() const override;

protected:
    Wire wire() const override;
};

QString openAiFriendlyError(const HttpResult &result);
// The GPT-family models of a decoded "/v1/models" body.
QList<AvailableModel> openAiModelsFromJson(const std::optional<OrderedJson> &body);

} // namespace corvanell
