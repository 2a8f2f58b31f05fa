/*
 * Implements the reply type's helpers, which read its blocks and convert between a failed reply
 * and a `Failure`. `failure` and `asFailure` are counterparts: the sentence goes in as the single
 * text block and comes out through `text()`.
 */
#include "shared/services/llm/llm_types.h"

namespace corvanell {

// Tool calls and reasoning blocks are skipped, so a reply made only of those gives an empty
// string.
QString LlmResponse::text() const {
    QString out;
    for (const auto &block : blocks) {
        if (const auto *t = std::get_if<TextBlock>(&block)) out += t->text;
    }
    return out;
}

bool LlmResponse::hasToolUse() const {
    for (const auto &block : blocks)
        if (std::holds_alternative<ToolUseBlock>(block)) return true;
    return false;
}

LlmResponse LlmResponse::withProviderId(const QString &id) const {
    if (providerId == id) return *this;
    LlmResponse copy = *this;
    copy.providerId = id;
    return copy;
}

// The stop reason alone decides; `failureKind` has a default value even on a good answer and
// proves nothing.
std::optional<Failure> LlmResponse::asFailure() const {
    if (stopReason != LlmStopReason::error) return std::nullopt;
    return Failure{failureKind, text(), failureDetail};
}

LlmResponse LlmResponse::failure(const QString &text, const QString &providerId, FailureKind kind,
                                 const QString &detail) {
    LlmResponse r;
    r.blocks.append(TextBlock{text});
    r.stopReason = LlmStopReason::error;
    r.providerId = providerId;
    r.failureKind = kind;
    r.failureDetail = detail;
    return r;
}

} // namespace corvanell
