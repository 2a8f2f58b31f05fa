#include "shared/services/llm/llm_stream.h"

namespace corvanell {

QCoro::AsyncGenerator<QString> streamSseReply(std::shared_ptr<LlmHttpClient> http, QUrl url,
                                              HttpHeaders headers, QByteArray body, SseEventRule rule,
                                              AppLogger log, FriendlyErrorFn friendlyError,
                                              std::shared_ptr<LlmUsage> usage) {
    HttpStream stream;
    bool sendFailed = false;
    try {
        stream = co_await http->postStream(url, std::move(headers), std::move(body));
    } catch (...) {  // becomes the stream's failure sentence below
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
    const auto keepUsage = [&reader, &usage] {
        if (usage && reader.usage().reported) *usage = reader.usage();
    };
    QString cutOff;  // why the reply ended before the service's end marker
    while (true) {
        std::optional<QByteArray> chunk = co_await stream.next();
        if (!chunk) break;
        reader.append(*chunk);
        auto event = reader.next();
        for (; event == SseReader::Event::text; event = reader.next()) {
            keepUsage();
            co_yield reader.text();
        }
        keepUsage();
        if (event == SseReader::Event::stop) co_return;  // the stream's destructor releases the request
        if (event == SseReader::Event::failed) {
            cutOff = QStringLiteral("error event: ") + reader.failure();
            break;
        }
    }
    if (cutOff.isEmpty()) {
        if (stream.interrupted()) {
            cutOff = stream.interruptionMessage();
            if (cutOff.isEmpty()) cutOff = QStringLiteral("connection failed");
        } else if (!stream.receivedBody()) {
            co_yield QString();  // a reply without a body
            co_return;
        } else {
            // However the transport reported the close, a body without the
            // end marker is a reply cut off, never a complete one.
            cutOff = QStringLiteral("the stream ended before its end marker");
        }
    }
    log.error(QStringLiteral("SSE stream interrupted"), cutOff);
    QString last = reader.text().isEmpty() ? QString::fromUtf8(kLostConnection)
                                           : reader.text() + QString::fromUtf8(kDroppedNotice);
    co_yield last;
}

} // namespace corvanell
