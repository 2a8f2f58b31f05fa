#pragma once

#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_provider.h"

namespace corvanell {

// The Anthropic provider: the Anthropic client whose replies carry the
// provider id, plus the account's live model list.
class ClaudeProvider : public LlmProvider {
public:
    explicit ClaudeProvider(QString apiKey, LlmHttpClient::Options httpOptions = {});

    QString id() const override { return QStringLiteral("anthropic"); }
    QList<AvailableModel> availableModels() const override;
    QCoro::Task<QList<AvailableModel>> fetchAvailableModels() override;

    QCoro::Task<LlmResponse> complete(LlmRequest request) override;
    LlmStream chatStream(LlmRequest request) override;
    bool supportsNativePdf() const override { return true; }
    void warmUp() override { m_service.warmUp(); }

private:
    ClaudeLlmService m_service;
    QString m_listKey;
    std::shared_ptr<LlmHttpClient> m_listHttp;
};

// The live list from a decoded "/v1/models" body.
QList<AvailableModel> claudeModelsFromJson(const std::optional<OrderedJson> &body);

} // namespace corvanell
