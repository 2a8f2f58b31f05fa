/*
 * Puts a retry loop around another service. Whole replies go through completeWithRetry or
 * chatWithRetry, which share the attempt limit and the doubling wait in backoff, while streams are
 * handed straight to the wrapped service and get a single attempt.
 */
#include "shared/services/llm/fallback_llm_service.h"

#include "core/utils/logger.h"
#include "shared/services/llm/llm_log.h"

namespace corvanell {

namespace {

const AppLogger fallbackLlmServiceLog(lcLlm, "Fallback");
constexpr int kAttempts = 3;

QCoro::Task<> backoff(Clock *clock, int attempt) {
    // The wait doubles: attempt 1 gives 1 << 0 = 1 s and attempt 2 gives 1 << 1 = 2 s. The third
    // attempt returns or throws before reaching this.
    const int seconds = 1 << (attempt - 1);
    fallbackLlmServiceLog.info(QStringLiteral("Retrying in %1s...").arg(seconds));
    co_await clock->sleep(std::chrono::seconds(seconds));
}

QCoro::Task<LlmResponse> completeWithRetry(std::shared_ptr<LlmService> inner, Clock *clock, LlmRequest request) {
    for (int attempt = 1;; ++attempt) {
        try {
            // The request is copied for each attempt, since a later one needs it intact.
            LlmResponse reply = co_await inner->complete(request);
            // On the third attempt an error stop is returned as a normal reply, not thrown.
            if (reply.stopReason != LlmStopReason::error || attempt == kAttempts) co_return reply;
            fallbackLlmServiceLog.warning(QStringLiteral("complete attempt %1 returned error stop: %2")
                            .arg(attempt)
                            .arg(reply.text().left(100)));
        } catch (...) {  // retried; the last attempt's failure is rethrown
            fallbackLlmServiceLog.warning(QStringLiteral("complete attempt %1 threw: %2").arg(attempt).arg(currentExceptionText()));
            if (attempt == kAttempts) throw;
        }
        // The wait stands outside the handler because C++ does not allow co_await inside a catch
        // block.
        co_await backoff(clock, attempt);
    }
}

QCoro::Task<Result<QString>> chatWithRetry(std::shared_ptr<LlmService> inner, Clock *clock, LlmRequest request) {
    for (int attempt = 1;; ++attempt) {
        try {
            // Only an exception leads to another attempt; a Result is returned as it comes,
            // whatever it holds.
            co_return co_await inner->chat(request);
        } catch (...) {  // retried; the last attempt's failure is rethrown
            fallbackLlmServiceLog.warning(QStringLiteral("chat attempt %1 failed: %2").arg(attempt).arg(currentExceptionText()));
            if (attempt == kAttempts) throw;
        }
        co_await backoff(clock, attempt);
    }
}

} // namespace

FallbackLlmService::FallbackLlmService(std::shared_ptr<LlmService> inner, Clock &clock)
    : m_inner(std::move(inner)), m_clock(&clock) {}

QCoro::Task<Result<QString>> FallbackLlmService::chat(LlmRequest request) {
    // The coroutine holds its own shared pointer, so the wrapped service outlives this wrapper if
    // the call is still running.
    return chatWithRetry(m_inner, m_clock, std::move(request));
}

QCoro::Task<LlmResponse> FallbackLlmService::complete(LlmRequest request) {
    return completeWithRetry(m_inner, m_clock, std::move(request));
}

LlmStream FallbackLlmService::chatStream(LlmRequest request) {
    return m_inner->chatStream(std::move(request));
}

} // namespace corvanell
