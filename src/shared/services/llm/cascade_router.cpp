/*
 * Picks the model that answers a user message, spending as little as possible on the choice.
 * `route` first tries fixed text rules and asks a model for a one-word label only when they reach
 * no verdict. That request runs detached and races a time limit; both report through one shared
 * `ClassifierWait`, where the first to settle wins and the later one is ignored. The resulting
 * intent is then mapped to a model id. A failed, late or unreadable classification leaves the
 * configured model in place, so routing never blocks a reply for good.
 */
#include "shared/services/llm/cascade_router.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "shared/services/llm/llm_log.h"
#include "shared/services/llm/llm_service_provider.h"
#include "shared/services/llm/llm_settings.h"

#include <QSet>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {

const AppLogger cascadeRouterLog(lcLlm, "CascadeRouter");

// Matched as substrings of the lower-cased message, so entries must be lower case. The trailing
// space keeps "class " from matching "classes".
const QStringList &codeMarkers() {
    static const QStringList markers{
        QStringLiteral("function "),    QStringLiteral("class "),         QStringLiteral("def "),
        QStringLiteral("import "),      QStringLiteral("const "),         QStringLiteral("public static"),
        QStringLiteral("console.log"),  QStringLiteral("print("),         QStringLiteral("stack trace"),
        QStringLiteral("compile error"), QStringLiteral("null pointer"),  QStringLiteral("segfault"),
    };
    return markers;
}

// Compared with the whole first word after `lettersOnly`, so an entry needs plain lower-case
// letters, and "sending" does not count as "send".
const QSet<QString> &actionVerbs() {
    static const QSet<QString> verbs{
        QStringLiteral("send"),   QStringLiteral("email"),    QStringLiteral("schedule"), QStringLiteral("book"),
        QStringLiteral("cancel"), QStringLiteral("reschedule"), QStringLiteral("fetch"),  QStringLiteral("get"),
        QStringLiteral("find"),   QStringLiteral("search"),   QStringLiteral("lookup"),   QStringLiteral("post"),
        QStringLiteral("tweet"),  QStringLiteral("publish"),  QStringLiteral("create"),   QStringLiteral("add"),
        QStringLiteral("remove"), QStringLiteral("delete"),   QStringLiteral("open"),     QStringLiteral("navigate"),
        QStringLiteral("click"),  QStringLiteral("read"),     QStringLiteral("check"),    QStringLiteral("forward"),
        QStringLiteral("reply"),  QStringLiteral("remind"),   QStringLiteral("set"),      QStringLiteral("update"),
        QStringLiteral("rename"), QStringLiteral("move"),     QStringLiteral("copy"),     QStringLiteral("download"),
        QStringLiteral("upload"),
    };
    return verbs;
}

// Lower-cased, with every character outside a to z removed.
QString lettersOnly(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower())
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) out.append(c);
    return out;
}

// Runs detached from its caller, so it takes shared ownership of the service and the wait: both
// must outlive a `classify` that has already given up at the limit.
QCoro::Task<> askClassifier(std::shared_ptr<LlmService> service, LlmRequest request,
                            std::shared_ptr<detail::ClassifierWait> wait) {
    try {
        Result<QString> reply = co_await service->chat(std::move(request));
        // The limit may have settled the wait while the request was in flight; a late reply must
        // not overwrite that outcome.
        if (!wait->settled) {
            // A failed request's sentence is no label, whatever words it holds.
            if (reply)
                wait->reply = std::move(*reply);
            else
                wait->failure = reply.failure().describe();
            // Settle last: `classify` reads the reply and failure as soon as the wait is settled.
            wait->settle();
        }
    } catch (...) {  // a throwing service is a failed classification, as a failed reply is
        if (!wait->settled) {
            wait->failure = currentExceptionText();
            wait->settle();
        }
    }
}

// The time limit runs on a timer the wait owns: a classification that the
// reply settles first leaves no wait behind once the wait is gone (a sleep
// would have gone on for the rest of the limit, and past the process's end).
void limitClassifier(Clock *clock, const std::shared_ptr<detail::ClassifierWait> &wait) {
    clock->callAfter(CascadeRouter::kClassifierLimit, wait.get(),
                     [weak = std::weak_ptr<detail::ClassifierWait>(wait)] {
                         // Held weakly so that the timer does not itself keep the wait alive.
                         const auto pending = weak.lock();
                         if (pending && !pending->settled) {
                             // An empty reply rather than a failure: running out of time yields no
                             // label and logs no warning.
                             pending->reply = QString();
                             pending->settle();
                         }
                     });
}

} // namespace

// The four words offered here must stay the ones `parseClassifierReply` accepts; a label added to
// only one side is never recognised.
const QString &classifierSystemPrompt() {
    static const QString prompt = QStringLiteral(
        "You are an intent classifier for a multi-agent AI assistant. Read\n"
        "the user's message and reply with EXACTLY ONE WORD from this list:\n"
        "\n"
        "- simple: greetings, small talk, brief questions, factual lookups\n"
        "- tool: requests that require an action (send email, schedule, search, fetch, post)\n"
        "- reasoning: complex multi-step problems, planning, analysis, comparison\n"
        "- coding: writing, debugging, or explaining code\n"
        "\n"
        "Reply with ONLY the one word. No punctuation. No explanation.\n");
    return prompt;
}

// The first matching rule wins, so their order matters. `unknown` means no rule applied and the
// classifier should be asked.
RouterIntent classifyByRules(const QString &userText, bool hasTools) {
    const QString text = userText.trimmed();
    const qsizetype n = text.size();
    // Length is tested before the code markers: "def f(): pass" has 13 characters and counts as
    // simple.
    if (n < 30) return RouterIntent::simple;
    if (text.contains(QLatin1String("```")) || text.contains(QLatin1String("#!/"))) return RouterIntent::coding;
    const QString lower = text.toLower();
    for (const auto &marker : codeMarkers())
        if (lower.contains(marker)) return RouterIntent::coding;
    // Only the first word is tried: "Email, please, the report to the team" gives "email" and so
    // tool, while a message opening with "Please send" falls through.
    if (hasTools) {
        qsizetype end = 0;
        while (end < n && !text.at(end).isSpace()) ++end;
        if (actionVerbs().contains(lettersOnly(text.left(end)))) return RouterIntent::tool;
    }
    if (n > 500) return RouterIntent::reasoning;
    return RouterIntent::unknown;
}

// Tool and coding work runs on Sonnet whatever was configured, except that Opus is kept. Reasoning
// stays on the configured model.
QString modelForIntent(RouterIntent intent, const QString &configuredModelId) {
    switch (intent) {
    case RouterIntent::simple: return kHaikuModelId;
    case RouterIntent::tool:
    case RouterIntent::coding: return configuredModelId == kOpusModelId ? kOpusModelId : kSonnetModelId;
    case RouterIntent::reasoning:
    case RouterIntent::unknown:
    case RouterIntent::bypass: break;
    }
    return configuredModelId;
}

std::optional<RouterIntent> parseClassifierReply(const QString &reply) {
    // "Tool." becomes "tool" and matches, but "tool or coding" becomes "toolorcoding" and gives
    // none.
    const QString word = lettersOnly(reply);
    if (word == QLatin1String("simple")) return RouterIntent::simple;
    if (word == QLatin1String("tool")) return RouterIntent::tool;
    if (word == QLatin1String("reasoning")) return RouterIntent::reasoning;
    if (word == QLatin1String("coding")) return RouterIntent::coding;
    return std::nullopt;
}

QCoro::Task<RouterDecision> CascadeRouter::route(QString configuredModelId, bool hasTools, QString userText) {
    if (configuredModelId == kHaikuModelId)
        co_return RouterDecision{configuredModelId, RouterIntent::bypass, QStringLiteral("agent already on Haiku")};
    const RouterIntent ruled = classifyByRules(userText, hasTools);
    if (ruled != RouterIntent::unknown)
        co_return RouterDecision{modelForIntent(ruled, configuredModelId), ruled, QStringLiteral("heuristic")};
    // The text is moved away here, so nothing after this line may read it.
    const std::optional<RouterIntent> asked = co_await classify(std::move(userText));
    if (asked)
        co_return RouterDecision{modelForIntent(*asked, configuredModelId), *asked, QStringLiteral("llm classifier")};
    co_return RouterDecision{configuredModelId, RouterIntent::unknown,
                             QStringLiteral("classifier returned no usable label")};
}

QCoro::Task<std::optional<RouterIntent>> CascadeRouter::classify(QString userText) {
    // An unset availability check counts as unavailable.
    if (!m_isAvailable || !m_isAvailable()) co_return std::nullopt;
    auto wait = std::make_shared<detail::ClassifierWait>();
    LlmRequest request{.messages = {LlmMessage::user(std::move(userText))},
                       .modelId = kHaikuModelId,
                       .systemPrompt = classifierSystemPrompt()};
    // The request and its limit each run on their own; the first to finish settles.
    detach(askClassifier(m_service, std::move(request), wait), "CascadeRouter");
    if (!wait->settled) limitClassifier(m_clock, wait);
    // The request can finish before `detach` returns. Awaiting `done` after it was emitted would
    // never resume, hence the check first.
    if (!wait->settled) co_await qCoro(wait.get(), &detail::ClassifierWait::done);
    if (wait->failure) {
        cascadeRouterLog.warning(QStringLiteral("LLM classifier failed: ") + *wait->failure);
        co_return std::nullopt;
    }
    co_return parseClassifierReply(wait->reply.value_or(QString()));
}

// The check reads the settings at every classification, so a provider configured later counts
// without a new router. It captures a plain container pointer, which must stay valid as long as
// the router.
const Provider<CascadeRouter> cascadeRouterProvider{"cascadeRouter", perUser, [](Ref &ref) {
    ref.watch(llmServiceProvider);
    Container *container = &ref.container();
    return std::make_unique<CascadeRouter>(
        container->hold(llmServiceProvider),
        [container] { return !container->read(llmSettingsProvider).configuredProviderIds().isEmpty(); },
        ref.read(clockProvider));
}};

} // namespace corvanell
