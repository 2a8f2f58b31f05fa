#include "shared/services/llm/llm_stream.h"

namespace corvanell {

namespace {

// The kind of an error the service reported inside the stream ("<type or
// code>: <message>"): its own name for a refused key or a rate limit, else
// the service failing.
FailureKind failureKindOfEvent(const QString &reason) {
    const QString type = reason.section(QLatin1Char(':'), 0, 0).trimmed();
    if (type == u"authentication_error" || type == u"permission_error" || type == u"401" || type == u"403")
        return FailureKind::auth;
    if (type == u"rate_limit_error" || type == u"429") return FailureKind::rateLimited;
    return FailureKind::unavailable;
}

} // namespace

LlmStream streamSseReply(std::shared_ptr<LlmHttpClient> http, QUrl url, HttpHeaders headers, QByteArray body,
                         SseEventRule rule, AppLogger log, FriendlyErrorFn friendlyError,
                         std::shared_ptr<LlmUsage> usage) {
    HttpStream stream;
    bool sendFailed = false;
    QString sendFailure;
    try {
        stream = co_await http->postStream(url, std::move(headers), std::move(body));
    } catch (...) {  // becomes the stream's failure below
        sendFailed = true;
        sendFailure = currentExceptionText();
        log.error(QStringLiteral("chatStream request failed"), sendFailure);
    }
    // Every element is yielded from a named variable: GCC 12 destroys a
    // temporary of a co_yield expression twice.
    if (sendFailed) {
        Result<QString> failed = Failure{FailureKind::unexpected, QString::fromUtf8(kCouldNotReachBrain), sendFailure};
        co_yield failed;
        co_return;
    }
    if (!stream.start().ok()) {
        Result<QString> failed =
            Failure{failureKindOf(stream.start()), friendlyError(stream.start()), failureDetailOf(stream.start())};
        co_yield failed;
        co_return;
    }

    SseReader reader(rule, log);
    const auto keepUsage = [&reader, &usage] {
        if (usage && reader.usage().reported) *usage = reader.usage();
    };
    QString cutOff;  // why the reply ended before the service's end marker
    FailureKind kind = FailureKind::network;
    while (true) {
        std::optional<QByteArray> chunk = co_await stream.next();
        if (!chunk) break;
        reader.append(*chunk);
        auto event = reader.next();
        for (; event == SseReader::Event::text; event = reader.next()) {
            keepUsage();
            Result<QString> soFar = reader.text();
            co_yield soFar;
        }
        keepUsage();
        if (event == SseReader::Event::stop) co_return;  // the stream's destructor releases the request
        if (event == SseReader::Event::failed) {
            cutOff = QStringLiteral("error event: ") + reader.failure();
            kind = failureKindOfEvent(reader.failure());
            break;
        }
    }
    if (cutOff.isEmpty()) {
        if (stream.interrupted()) {
            cutOff = stream.interruptionMessage();
            if (cutOff.isEmpty()) cutOff = QStringLiteral("connection failed");
            if (stream.interruptionOutcome() == HttpOutcome::timeout) kind = FailureKind::timeout;
        } else if (!stream.receivedBody()) {
            Result<QString> empty = QString();  // a reply without a body
            co_yield empty;
            co_return;
        } else {
            // However the transport reported the close, a body without the
            // end marker is a reply cut off, never a complete one.
            cutOff = QStringLiteral("the stream ended before its end marker");
        }
    }
    log.error(QStringLiteral("SSE stream interrupted"), cutOff);
    // What the user reads in the reply's place: the text so far stays in view
    // with the notice, but the whole is a failure, never a reply.
    const QString shown = reader.text().isEmpty() ? QString::fromUtf8(kLostConnection)
                                                  : reader.text() + QString::fromUtf8(kDroppedNotice);
    Result<QString> failed = Failure{kind, shown, cutOff};
    co_yield failed;
}

} // namespace corvanell
