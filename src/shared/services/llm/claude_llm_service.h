#pragma once

#include "shared/services/llm/llm_http_client.h"
#include "shared/services/llm/llm_service.h"

#include <memory>

namespace corvanell {

// The language-model service over the Anthropic messages API.
class ClaudeLlmService : public LlmService {
public:
    explicit ClaudeLlmService(QString apiKey,
                              std::shared_ptr<LlmHttpClient> http = std::make_shared<LlmHttpClient>());

    QCoro::Task<LlmResponse> complete(LlmRequest request) override;
    LlmStream chatStream(LlmRequest request) override;
    bool supportsNativePdf() const override { return true; }
    void warmUp() override;

    // The headers of every messages request.
    HttpHeaders headers() const;

protected:
    QString m_apiKey;
    std::shared_ptr<LlmHttpClient> m_http;
};

// The model name the messages endpoint expects for a caller's model id.
QString resolveClaudeModel(const std::optional<QString> &modelId);
// The messages as the messages endpoint takes them.
OrderedJson toAnthropicMessages(const QList<LlmMessage> &messages);
// The block list of one structured message.
OrderedJson structuredContentFor(const LlmMessage &message);
OrderedJson toAnthropicJson(const ToolDefinition &tool);
// The request body of `complete`.
OrderedJson claudeCompleteBody(const LlmRequest &request);
// The request body of `chatStream`.
OrderedJson claudeStreamBody(const LlmRequest &request);
// A decoded reply body (absent when the service sent none).
LlmResponse parseClaudeResponse(const std::optional<OrderedJson> &body);
// The sentence the user reads for a failed exchange.
QString claudeFriendlyError(const HttpResult &result);

} // namespace corvanell
