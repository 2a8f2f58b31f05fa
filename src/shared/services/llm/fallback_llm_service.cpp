#include "shared/services/llm/fallback_llm_service.h"

#include "core/utils/logger.h"

namespace corvanell {

namespace {

const AppLogger log("Fallback");
constexpr int kAttempts = 3;

QCoro::Task<> backoff(Clock *clock, int attempt) {
    const int seconds = 1 << (attempt - 1);
    log.info(QStringLiteral("Retrying in %1s...").arg(seconds));
    co_await clock->sleep(std::chrono::seconds(seconds));
}

QCoro::Task<LlmResponse> completeWithRetry(std::shared_ptr<LlmService> inner, Clock *clock,
                                           QList<LlmMessage> messages, std::optional<QString> modelId,
                                           QString systemPrompt, QList<ToolDefinition> tools,
                                           std::optional<QString> cacheableSystemPrefix,
                                           std::optional<int> maxOutputTokens) {
    for (int attempt = 1;; ++attempt) {
        try {
            LlmResponse reply = co_await inner->complete(messages, modelId, systemPrompt, tools,
                                                         cacheableSystemPrefix, maxOutputTokens);
            if (reply.stopReason != LlmStopReason::error || attempt == kAttempts) co_return reply;
            log.warning(QStringLiteral("complete attempt %1 returned error stop: %2")
                            .arg(attempt)
                            .arg(reply.text().left(100)));
        } catch (...) {
            log.warning(QStringLiteral("complete attempt %1 threw: %2").arg(attempt).arg(currentExceptionText()));
            if (attempt == kAttempts) throw;
        }
        co_await backoff(clock, attempt);
    }
}

QCoro::Task<QString> chatWithRetry(std::shared_ptr<LlmService> inner, Clock *clock, QList<LlmMessage> messages,
                                   QString systemPrompt, std::optional<QString> modelId) {
    for (int attempt = 1;; ++attempt) {
        try {
            co_return co_await inner->chat(messages, systemPrompt, modelId);
        } catch (...) {
            log.warning(QStringLiteral("chat attempt %1 failed: %2").arg(attempt).arg(currentExceptionText()));
            if (attempt == kAttempts) throw;
        }
        co_await backoff(clock, attempt);
    }
}

} // namespace

FallbackLlmService::FallbackLlmService(std::shared_ptr<LlmService> inner, Clock &clock)
    : m_inner(std::move(inner)), m_clock(&clock) {}

QCoro::Task<QString> FallbackLlmService::chat(QList<LlmMessage> messages, QString systemPrompt,
                                              std::optional<QString> modelId) {
    return chatWithRetry(m_inner, m_clock, std::move(messages), std::move(systemPrompt), std::move(modelId));
}

QCoro::Task<LlmResponse> FallbackLlmService::complete(QList<LlmMessage> messages, std::optional<QString> modelId,
                                                      QString systemPrompt, QList<ToolDefinition> tools,
                                                      std::optional<QString> cacheableSystemPrefix,
                                                      std::optional<int> maxOutputTokens) {
    return completeWithRetry(m_inner, m_clock, std::move(messages), std::move(modelId), std::move(systemPrompt),
                             std::move(tools), std::move(cacheableSystemPrefix), maxOutputTokens);
}

QCoro::AsyncGenerator<QString> FallbackLlmService::chatStream(QList<LlmMessage> messages,
                                                              std::optional<QString> modelId, QString systemPrompt,
                                                              std::optional<int> maxOutputTokens) {
    return m_inner->chatStream(std::move(messages), std::move(modelId), std::move(systemPrompt), maxOutputTokens);
}

} // namespace corvanell
