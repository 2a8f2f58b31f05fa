/*
 * Condenses past-conversation hits into a short summary with one model call: hits that have a role
 * become text lines, go out together with the user's message, and the reply is stripped of a code
 * fence and then screened. Whatever cannot be used, from a disabled service to a thrown error,
 * ends as no value, so a caller needs a single fallback. The provider at the end ties the enabled
 * test to the stored key.
 */
#include "features/memory/services/l3_hit_summariser.h"

#include "core/utils/logger.h"
#include "features/memory/memory_log.h"
#include "shared/services/llm/llm_service_provider.h"

namespace corvanell {

namespace {
const AppLogger l3HitSummariserLog(lcMemory, "L3Summariser");
const QString kNoContext = QStringLiteral("(no relevant context)");
const QString kFence = QStringLiteral("```");

// The reply without a surrounding code fence (and the fence's language line).
QString withoutFence(QString text) {
    text = text.trimmed();
    if (text.startsWith(kFence)) {
        // With a newline the whole first line goes, so "```text\nHello\n```" becomes "Hello";
        // without one just the three backticks go, so "```Hello```" gives "Hello" too.
        const qsizetype newline = text.indexOf(u'\n');
        text = newline < 0 ? text.mid(kFence.size()) : text.mid(newline + 1);
    }
    if (text.endsWith(kFence)) text.chop(kFence.size());
    return text.trimmed();
}
} // namespace

const QString L3HitSummariser::kModelId = QStringLiteral("claude-haiku-4-5");

// The phrase "(no relevant context)" in this prompt has to stay equal to kNoContext; if they
// differ, summarise() would return the phrase as a summary.
const QString L3HitSummariser::kSystemPrompt = QStringLiteral(
    "You are a memory summariser for an AI assistant. Given the user's\n"
    "current message and a handful of semantically-similar excerpts from\n"
    "past conversations between this user and this agent, write a 1-2\n"
    "sentence summary of the relevant context.\n"
    "\n"
    "Rules \u2014 non-negotiable:\n"
    "- Reply with ONLY the summary. No preamble, no markdown fences,\n"
    "  no JSON, no list bullets.\n"
    "- Write in third person about the user (\"the user has been working\n"
    "  on X\", \"the user previously asked about Y\") \u2014 never quote them\n"
    "  directly.\n"
    "- 1-2 sentences. Under 50 words total.\n"
    "- If the past excerpts don't actually relate to the current\n"
    "  message, reply with the literal string \"(no relevant context)\"\n"
    "  \u2014 we'll drop the section entirely.\n"
    "- Don't speculate. Stick to what the excerpts plainly say.\n");

QCoro::Task<std::optional<QString>> L3HitSummariser::summarise(QList<SessionHit> hits, QString userMessage) {
    // An empty std::function throws when called, so m_enabled is tested before it is invoked.
    if (!m_enabled || !m_enabled() || hits.isEmpty() || userMessage.trimmed().isEmpty()) co_return std::nullopt;
    QString rendering;
    for (const auto &hit : hits)
        if (hit.role) rendering += QStringLiteral("- [") + *hit.role + QStringLiteral("] ") + hit.content + u'\n';
    rendering = rendering.trimmed();
    // Hits without a role add no line, so a list made up of such hits stops here and no request is
    // sent.
    if (rendering.isEmpty()) co_return std::nullopt;

    const QString content = QStringLiteral("Current user message:\n") + userMessage.trimmed() +
                            QStringLiteral("\n\nExcerpts from past conversations:\n") + rendering;
    // The local shared pointer keeps the service alive across the await, and no member is used
    // after it.
    auto llm = m_llm;
    QString answer;
    try {
        LlmRequest request{.messages = {LlmMessage::user(content)}, .modelId = kModelId, .systemPrompt = kSystemPrompt};
        const Result<QString> reply = co_await llm->chat(std::move(request));
        // A returned failure is turned into an exception so that it shares the handler below with
        // errors thrown by the call.
        if (!reply) throw std::runtime_error(reply.failure().describe().toStdString());
        answer = *reply;
    } catch (...) {  // no summary: the caller shows the raw lines
        const QString text = currentExceptionText();
        l3HitSummariserLog.warning(QStringLiteral("summarise failed: ") + text + QStringLiteral(" \u2014 falling back to raw lines."));
        l3HitSummariserLog.error(QStringLiteral("summarise trace"), text);
        co_return std::nullopt;
    }
    const QString cleaned = withoutFence(answer);
    if (cleaned.isEmpty()) co_return std::nullopt;
    if (cleaned.startsWith(u'{') || cleaned.startsWith(u'[')) {
        l3HitSummariserLog.warning(QStringLiteral("summarise returned structured output, falling back to raw lines."));
        co_return std::nullopt;
    }
    // An exact match on the reply after fence and outer spaces are gone; a longer reply that
    // merely contains the phrase is returned as a summary.
    if (cleaned == kNoContext) co_return std::nullopt;
    co_return cleaned;
}

const Provider<L3HitSummariser> l3HitSummariserProvider{"l3HitSummariser", perUser, [](Ref &ref) {
    const LlmSettings &settings = ref.watch(llmSettingsProvider);
    ref.watch(llmServiceProvider);
    // The utility service is the Anthropic client only while that key is
    // stored (else the offline mock): a key of another provider does not count.
    const bool keyed = settings.hasKey();
    return std::make_unique<L3HitSummariser>(ref.container().hold(llmServiceProvider), [keyed] { return keyed; });
}};

} // namespace corvanell
