#include "shared/services/llm/llm_service.h"

namespace corvanell {

QCoro::Task<Result<QString>> LlmService::chat(LlmRequest request) {
    // `complete` starts at once and copies what it needs, so nothing below
    // touches this object after the first suspension.
    request.tools.clear();
    auto pending = complete(std::move(request));
    const LlmResponse reply = co_await std::move(pending);
    if (std::optional<Failure> failure = reply.asFailure()) co_return std::move(*failure);
    co_return reply.text();
}

QCoro::Task<QList<Result<QString>>> collectStream(LlmStream stream) {
    QList<Result<QString>> out;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        out.append(*it);
        co_await ++it;
    }
    co_return out;
}

} // namespace corvanell
