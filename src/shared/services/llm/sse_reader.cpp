/*
 * Turns a byte stream of server-sent events into reply text, token counts and an end or failure
 * state. The caller feeds pieces to append() and then calls next() repeatedly until it returns
 * needMore, stop or failed. next() cuts out one line at a time and hands its payload to the
 * service's rule, which keeps no state and answers with an SseAction; the reader alone applies
 * that action to the text, usage and flags. A rule that throws costs just its own line.
 */
#include "shared/services/llm/sse_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <stdexcept>

namespace corvanell {

namespace {

// Compares with fixed ASCII characters, so the bytes of a multi-byte UTF-8 character, negative
// where char is signed, are not taken for space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The result points into the same bytes and copies nothing, so it must not outlive them. Input
// that is all space gives an empty view.
QByteArrayView trimmed(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && isSpace(v[b])) ++b;
    while (e > b && isSpace(v[e - 1])) --e;
    return v.sliced(b, e - b);
}

// Decodes a payload; malformed UTF-8 is read with replacement characters.
QJsonDocument decodePayload(QByteArrayView payload) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // The JSON parser rejects bad UTF-8 outright; the round trip through QString puts U+FFFD
        // in its place. This second parse overwrites the error, so the check below judges the
        // repaired text.
        doc = QJsonDocument::fromJson(QString::fromUtf8(payload).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("FormatException: " + error.errorString().toStdString() + " at offset " +
                                 std::to_string(error.offset));
    return doc;
}

// "<type>: <message>" of an error object, as far as it has them.
QString errorReason(const QJsonValue &error) {
    if (!error.isObject()) return error.isString() ? error.toString() : QStringLiteral("error event");
    const QJsonObject e = error.toObject();
    QString type = e.value(QLatin1String("type")).toString();
    // The type wins over the code. {"code": 429, "message": "Slow down"} has no type, so it
    // becomes "429: Slow down".
    if (type.isEmpty()) {
        const QJsonValue code = e.value(QLatin1String("code"));
        type = code.isDouble() ? QString::number(code.toInteger()) : code.toString();
    }
    const QString message = e.value(QLatin1String("message")).toString();
    if (type.isEmpty()) return message.isEmpty() ? QStringLiteral("error event") : message;
    return message.isEmpty() ? type : type + QStringLiteral(": ") + message;
}

// The counts of an Anthropic "usage" object; a count that is not a number
// is left out.
SseAction usageReport(const QJsonValue &usage) {
    if (!usage.isObject()) return SseAction::skipped();
    const QJsonObject u = usage.toObject();
    const auto count = [&u](QLatin1String key) -> std::optional<qint64> {
        const QJsonValue v = u.value(key);
        // An absent count must stay distinct from 0: the reader keeps its earlier value for an
        // absent one, but a 0 would overwrite it.
        if (!v.isDouble()) return std::nullopt;
        return qint64(v.toDouble());
    };
    return SseAction::reported({count(QLatin1String("input_tokens")), count(QLatin1String("output_tokens")),
                                count(QLatin1String("cache_creation_input_tokens")),
                                count(QLatin1String("cache_read_input_tokens"))});
}

} // namespace

SseAction anthropicSseRule(QByteArrayView payload) {
    const QJsonDocument doc = decodePayload(payload);
    if (!doc.isObject()) return SseAction::skipped();
    const QJsonObject event = doc.object();
    const QString type = event.value(QLatin1String("type")).toString();
    if (type == QLatin1String("content_block_delta")) {
        const QJsonValue delta = event.value(QLatin1String("delta"));
        if (!delta.isObject()) return SseAction::skipped();
        const QJsonObject d = delta.toObject();
        // Block deltas of other types carry no reply text, so they are passed over without a log
        // entry.
        if (d.value(QLatin1String("type")).toString() != QLatin1String("text_delta")) return SseAction::skipped();
        const QJsonValue text = d.value(QLatin1String("text"));
        if (!text.isString() || text.toString().isEmpty()) return SseAction::skipped();
        return SseAction::appended(text.toString());
    }
    if (type == QLatin1String("message_stop")) return SseAction::stopped();
    if (type == QLatin1String("error")) return SseAction::failed(errorReason(event.value(QLatin1String("error"))));
    // The start carries the input counts (and a first output count); each
    // message delta carries the reply's running totals.
    if (type == QLatin1String("message_start")) {
        // Here the usage sits inside the message object; in "message_delta" it sits on the event
        // itself.
        const QJsonValue message = event.value(QLatin1String("message"));
        return message.isObject() ? usageReport(message.toObject().value(QLatin1String("usage")))
                                  : SseAction::skipped();
    }
    if (type == QLatin1String("message_delta")) return usageReport(event.value(QLatin1String("usage")));
    return SseAction::skipped();
}

SseAction openAiSseRule(QByteArrayView payload) {
    // Must come before decoding: the marker is not valid JSON, so it would throw, be logged as a
    // bad chunk and leave the stream unended.
    if (payload == QByteArrayView("[DONE]")) return SseAction::stopped();
    const QJsonDocument doc = decodePayload(payload);
    if (!doc.isObject()) return SseAction::skipped();
    // OpenRouter (and OpenAI) report a failure after the status line as a
    // chunk with an "error" object.
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    // A chunk with "error": null is an ordinary one and goes on to its choices.
    if (!error.isUndefined() && !error.isNull()) return SseAction::failed(errorReason(error));
    const QJsonValue choices = doc.object().value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty()) return SseAction::skipped();
    const QJsonValue first = choices.toArray().at(0);
    if (!first.isObject()) throw std::runtime_error("TypeError: the first choice is not an object");
    const QJsonValue delta = first.toObject().value(QLatin1String("delta"));
    if (!delta.isObject()) return SseAction::skipped();
    const QJsonValue content = delta.toObject().value(QLatin1String("content"));
    // Chunks whose delta has no text, such as one that only names the role, do not count as growth
    // of the reply.
    if (!content.isString() || content.toString().isEmpty()) return SseAction::skipped();
    return SseAction::appended(content.toString());
}

void SseReader::append(QByteArrayView bytes) {
    // Drop handled lines once they make up most of the buffer, so a long
    // stream neither grows the buffer nor moves the same bytes repeatedly.
    if (m_lineStart > 0 && (m_lineStart >= 4096 || m_lineStart * 2 >= m_pending.size())) {
        m_pending.remove(0, m_lineStart);
        // Both positions count from the buffer's start, so they move with it. With 100 bytes
        // pending, all scanned, and m_lineStart at 60, 60 bytes go, m_scanned becomes 40 and
        // m_lineStart 0. m_scanned is not below m_lineStart here, so it cannot turn negative.
        m_scanned -= m_lineStart;
        m_lineStart = 0;
    }
    m_pending.append(bytes);
}

SseReader::Event SseReader::next() {
    if (m_stopped) return Event::stop;
    if (m_failed) return Event::failed;
    const char *data = m_pending.constData();
    const qsizetype size = m_pending.size();
    while (true) {
        // Resumes where the last search ended. After "dat" arrives alone, the next search starts
        // at byte 3, though the line still begins at 0.
        const qsizetype from = std::max(m_scanned, m_lineStart);
        const void *hit = from < size ? std::memchr(data + from, '\n', size_t(size - from)) : nullptr;
        if (!hit) {
            m_scanned = size;
            return Event::needMore;
        }
        const qsizetype end = static_cast<const char *>(hit) - data;
        QByteArrayView line(data + m_lineStart, end - m_lineStart);
        // Advanced before the rule runs, so a payload that throws is not read again and the call
        // after a text event starts on the next line.
        m_lineStart = end + 1;
        m_scanned = m_lineStart;

        while (!line.isEmpty() && isSpace(line.back())) line.chop(1);
        // Blank lines, comments and "event:" fields are dropped. Each data line is handled as a
        // whole event and is not joined with the next; the space after the colon is optional.
        if (!line.startsWith("data:")) continue;
        const QByteArrayView payload = trimmed(line.sliced(5));
        if (payload.isEmpty()) continue;
        try {
            SseAction action = m_rule(payload);
            if (action.kind == SseAction::append) {
                m_text += action.text;
                return Event::text;
            }
            if (action.kind == SseAction::stop) {
                m_stopped = true;
                return Event::stop;
            }
            if (action.kind == SseAction::fail) {
                m_failed = true;
                m_failure = action.text;
                return Event::failed;
            }
            // Merges the counts and keeps looping, so the caller gets no event for them. A report
            // of input 12 and output 1, then one of output 40 alone, leaves 12 and 40.
            if (action.kind == SseAction::usage) {
                const SseUsageReport &r = action.report;
                if (r.inputTokens) m_usage.inputTokens = *r.inputTokens;
                if (r.outputTokens) m_usage.outputTokens = *r.outputTokens;
                if (r.cacheCreationInputTokens) m_usage.cacheCreationInputTokens = *r.cacheCreationInputTokens;
                if (r.cacheReadInputTokens) m_usage.cacheReadInputTokens = *r.cacheReadInputTokens;
                // Tests whether a count is present, not its value, so a reported 0 also sets the
                // flag, which then stays set.
                m_usage.reported = m_usage.reported || r.inputTokens || r.outputTokens ||
                                   r.cacheCreationInputTokens || r.cacheReadInputTokens;
            }
        } catch (const std::exception &e) {
            m_log.warning(QStringLiteral("Failed to parse SSE chunk: ") + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace corvanell
