/*
 * Turns a finished tool call into a short plain-English explanation by asking a language model,
 * and keeps accepted answers in memory by message id. A request passes through the cache, then the
 * key check, then prompt building, the model call and the reply checks, and the first step that
 * can settle it returns. Only a reply that passes every check is stored, so a failed attempt can
 * simply be repeated. The provider at the end ties the service to the current model service and
 * supplies the key check.
 */
#include "features/chat/services/tool_explainer_service.h"

#include "core/utils/logger.h"
#include "features/chat/chat_log.h"
#include "shared/services/llm/llm_service_provider.h"

#include <QPointer>

namespace corvanell {

namespace {
const AppLogger toolExplainerServiceLog(lcChat, "ToolExplainer");
}

// The service keeps a reference to `llm` without owning it, so `llm` must outlive it.
ToolExplainerService::ToolExplainerService(LlmService &llm, std::function<bool()> hasKey)
    : m_llm(llm), m_hasKey(std::move(hasKey)) {}

std::optional<QString> ToolExplainerService::cached(const QString &messageId) const {
    const auto it = m_cache.constFind(messageId);
    if (it == m_cache.constEnd()) return std::nullopt;
    return *it;
}

QString ToolExplainerService::systemPrompt() {
    return QStringLiteral(
        "You are an explainer for AI tool calls. Given a tool name, the\n"
        "input arguments, and the output (or error), write a 1-2 sentence\n"
        "plain-English explanation of what the tool just did.\n"
        "\n"
        "Rules — non-negotiable:\n"
        "- Reply with ONLY the explanation. No preamble, no markdown\n"
        "  fences, no JSON, no list bullets.\n"
        "- Write in second person (\"Your agent fetched…\", \"I just\n"
        "  scheduled…\"). Never quote the raw tool args.\n"
        "- Under 50 words total.\n"
        "- For errors: lead with what was attempted and what stopped it\n"
        "  (\"I tried to send the email but Gmail rejected the recipient\n"
        "  address.\"). Don't repeat the raw error text.\n"
        "- Don't invent details the input/output don't contain.\n");
}

// The ellipsis counts towards the limit: with n = 800, a text of 801 becomes 799 characters plus
// "…", 800 in all.
QString ToolExplainerService::cut(const QString &text, int n) {
    if (text.size() <= n) return text;
    return text.left(n - 1) + QStringLiteral("…");
}

QString ToolExplainerService::userPrompt(const std::optional<QString> &toolInput, bool isError,
                                         const QString &toolName, const std::optional<QString> &toolOutput) {
    QString prompt = QStringLiteral("Tool: ") + toolName + u'\n';
    // Missing or blank input drops the whole section, while the result section below is always
    // present and reads "(empty)" when there is nothing to show.
    if (toolInput && !toolInput->trimmed().isEmpty())
        prompt += QStringLiteral("Input:\n") + cut(*toolInput, 800) + u'\n';
    prompt += isError ? QStringLiteral("Error:\n") : QStringLiteral("Output:\n");
    prompt += (toolOutput && !toolOutput->trimmed().isEmpty()) ? cut(*toolOutput, 1200) : QStringLiteral("(empty)");
    prompt += u'\n';
    return prompt.trimmed();
}

// Opening and closing fences are removed independently. The rest of the opening line goes too, as
// it may hold a language tag: "```json\nDone.\n```" becomes "Done.". Without a line break only the
// three backticks go, so "```Done.```" also gives "Done.".
QString ToolExplainerService::stripFences(const QString &reply) {
    QString t = reply.trimmed();
    if (t.startsWith(QStringLiteral("```"))) {
        const qsizetype nl = t.indexOf(u'\n');
        t = nl < 0 ? t.mid(3) : t.mid(nl + 1);
    }
    if (t.endsWith(QStringLiteral("```"))) t.chop(3);
    return t.trimmed();
}

// The parameters are taken by value because the coroutine still needs `messageId` after the wait,
// when the caller's own strings may be gone.
QCoro::Task<ToolExplanationResult> ToolExplainerService::explain(QString messageId, std::optional<QString> toolInput,
                                                                 bool isError, QString toolName,
                                                                 std::optional<QString> toolOutput) {
    // Looked up before the key check, so a stored explanation is still returned when no key is
    // set.
    if (const auto hit = cached(messageId)) co_return ToolExplanationResult::explanation(*hit);
    // An empty `m_hasKey` counts as having no key; calling it would throw.
    if (!m_hasKey || !m_hasKey()) co_return ToolExplanationResult::error(kNoKey);

    LlmRequest request;
    request.messages = {LlmMessage::user(userPrompt(toolInput, isError, toolName, toolOutput))};
    request.systemPrompt = systemPrompt();
    LlmResponse response;
    try {
        auto call = m_llm.complete(std::move(request));
        response = co_await std::move(call);
    } catch (const std::exception &e) {
        toolExplainerServiceLog.warning(QStringLiteral("explain LLM call failed: ") + QString::fromUtf8(e.what()));
        toolExplainerServiceLog.error(QStringLiteral("explain trace"), e);
        // The exception becomes an error result and nothing is cached, so the next call for this
        // message asks the model again.
        co_return ToolExplanationResult::error(QStringLiteral("Explanation failed: ") + QString::fromUtf8(e.what()));
    }
    if (response.stopReason == LlmStopReason::error) {
        // The service's own failure sentence: shown, never kept as an explanation.
        toolExplainerServiceLog.warning(QStringLiteral("explain LLM call failed: the service reported an error"));
        co_return ToolExplanationResult::error(QStringLiteral("Explanation failed: ") + response.text().trimmed());
    }
    const QString text = stripFences(response.text());
    if (text.isEmpty()) co_return ToolExplanationResult::error(kEmpty);
    // Tested after the fences are gone, so fenced JSON is caught as well. Only the first character
    // is examined.
    if (text.startsWith(u'{') || text.startsWith(u'[')) {
        toolExplainerServiceLog.warning(QStringLiteral("explain returned structured output, dropping."));
        co_return ToolExplanationResult::error(kStructured);
    }
    m_cache.insert(messageId, text);
    co_return ToolExplanationResult::explanation(text);
}

const Provider<ToolExplainerService> toolExplainerServiceProvider{"toolExplainerService", perUser, [](Ref &ref) {
    // The key check runs long after this factory returns, so it holds a guarded pointer and
    // answers false once the container is gone or disposed. It reads the settings at each call
    // instead of capturing them here.
    QPointer<Container> container = &ref.container();
    return std::make_unique<ToolExplainerService>(ref.watch(llmServiceProvider), [container] {
        return container && !container->isDisposed() && container->read(llmSettingsProvider).hasKey();
    });
}};

} // namespace corvanell
