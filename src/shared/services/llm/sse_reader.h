#pragma once

#include "core/utils/logger.h"
#include "shared/services/llm/llm_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvanell {

// Token counts one event reported. The counts are running totals of the
// reply: a later report replaces the counts it carries and keeps the others.
struct SseUsageReport {
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> cacheCreationInputTokens;
    std::optional<qint64> cacheReadInputTokens;
};

// What one event's payload asks of the reader.
struct SseAction {
    enum Kind { skip, append, stop, fail, usage };
    Kind kind = skip;
    QString text;  // the appended text, or what went wrong for `fail`
    SseUsageReport report;  // for `usage`
    static SseAction skipped() { return {}; }
    static SseAction appended(QString t) { return {append, std::move(t), {}}; }
    static SseAction stopped() { return {stop, {}, {}}; }
    // The service reported an error inside the stream: the reply is cut off.
    static SseAction failed(QString reason) { return {fail, std::move(reason), {}}; }
    static SseAction reported(SseUsageReport r) { return {usage, {}, r}; }
};

// A service's rule for one "data:" payload (trimmed, never empty). Throws
// std::exception when the payload cannot be handled; the reader logs that
// and goes on with the next line.
using SseEventRule = SseAction (*)(QByteArrayView payload);

// Anthropic: text deltas append, "message_stop" ends, an "error" event
// fails; the usage of "message_start" and "message_delta" is reported;
// "[DONE]" is not JSON.
SseAction anthropicSseRule(QByteArrayView payload);
// OpenAI chat completions: "[DONE]" ends, choices[0].delta.content appends,
// a chunk carrying an "error" object fails.
SseAction openAiSseRule(QByteArrayView payload);

// Reads server-sent events from bytes that arrive in pieces of any size and
// keeps the reply text they add up to. Lines are split on line feeds at the
// byte level, so a line or a multi-byte character split across pieces is
// read whole; each line is scanned once. Malformed UTF-8 becomes U+FFFD.
class SseReader {
public:
    enum class Event { needMore, text, stop, failed };

    SseReader(SseEventRule rule, const AppLogger &log) : m_rule(rule), m_log(log) {}

    void append(QByteArrayView bytes);
    // Handles pending complete lines until the reply grows (`text`), the
    // service says the reply is over (`stop`) or reports an error inside the
    // stream (`failed`, reason in `failure()`), or a line is incomplete.
    // After `stop` or `failed` the reader reads nothing more.
    Event next();

    // The reply so far. Not copied on read, so appending stays amortised
    // linear as long as the reader holds the only reference.
    QString &text() { return m_text; }
    // Whether the service's end marker was read.
    bool stopped() const { return m_stopped; }
    // The token counts reported so far (`reported` false when none were).
    const LlmUsage &usage() const { return m_usage; }
    const QString &failure() const { return m_failure; }

private:
    SseEventRule m_rule;
    AppLogger m_log;
    QByteArray m_pending;
    qsizetype m_lineStart = 0;  // start of the first unhandled line
    qsizetype m_scanned = 0;    // bytes before this hold no line feed
    QString m_text;
    LlmUsage m_usage;
    bool m_stopped = false;
    bool m_failed = false;
    QString m_failure;
};

} // namespace corvanell
