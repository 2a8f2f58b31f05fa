#include "shared/services/llm/llm_service.h"

namespace corvanell {

QCoro::Task<QString> LlmService::chat(LlmRequest request) {
    // `complete` starts at once and copies what it needs, so nothing below
    // touches this object after the first suspension.
    request.tools.clear();
    auto reply = complete(std::move(request));
    co_return (co_await std::move(reply)).text();
}

QCoro::Task<QStringList> collectStream(QCoro::AsyncGenerator<QString> stream) {
    QStringList out;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        out.append(*it);
        co_await ++it;
    }
    co_return out;
}

} // namespace corvanell
