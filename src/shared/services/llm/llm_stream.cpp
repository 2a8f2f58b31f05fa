#include "shared/services/llm/llm_stream.h"

namespace corvanell {

QCoro::AsyncGenerator<QString> streamSseReply(std::shared_ptr<LlmHttpClient> http, QUrl url,
                                              HttpHeaders headers, QByteArray body, SseEventRule rule,
                                              AppLogger log, FriendlyErrorFn friendlyError) {
    HttpStream stream;
    bool sendFailed = false;
    try {
        stream = co_await http->postStream(url, std::move(headers), std::move(body));
    } catch (...) {
        log.error(QStringLiteral("chatStream request failed"), currentExceptionText());
        sendFailed = true;
    }
    if (sendFailed) {
        co_yield QString::fromUtf8(kCouldNotReachBrain);
        co_return;
    }
    if (!stream.start().ok()) {
        co_yield friendlyError(stream.start());
        co_return;
    }

    SseReader reader(rule, log);
    while (true) {
        std::optional<QByteArray> chunk = co_await stream.next();
        if (!chunk) break;
        reader.append(*chunk);
        for (auto event = reader.next(); event != SseReader::Event::needMore; event = reader.next()) {
            if (event == SseReader::Event::stop) co_return;  // the stream's destructor releases the request
            co_yield reader.text();
        }
    }
    if (stream.interrupted()) {
        log.error(QStringLiteral("SSE stream interrupted"), stream.interruptionMessage());
        QString last = reader.text().isEmpty() ? QString::fromUtf8(kLostConnection)
                                               : reader.text() + QString::fromUtf8(kDroppedNotice);
        co_yield last;
        co_return;
    }
    if (!stream.receivedBody()) co_yield QString();
}

} // namespace corvanell
