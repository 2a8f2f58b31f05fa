#include "features/memory/services/l3_hit_summariser.h"

#include "core/utils/logger.h"
#include "shared/services/llm/cascade_router.h"
#include "shared/services/llm/llm_service_provider.h"

namespace corvanell {

namespace {
const AppLogger log("L3Summariser");
const QString kNoContext = QStringLiteral("(no relevant context)");
} // namespace

QCoro::Task<std::optional<QString>> L3HitSummariser::summarise(QList<SessionHit> hits, QString userText) {
    if (!m_providerConfigured || hits.isEmpty() || userText.trimmed().isEmpty()) co_return std::nullopt;
    QStringList lines;
    for (const auto &hit : hits)
        lines << QStringLiteral("- [") + hit.role.value_or(QString()) + QStringLiteral("] ") + hit.content;
    const QString prompt = QStringLiteral("The user just wrote:\n") + userText.trimmed() +
                           QStringLiteral("\n\nExcerpts from earlier conversations:\n") + lines.join(QLatin1Char('\n')) +
                           QStringLiteral("\n\nSummarise, in at most two sentences, what in these excerpts is relevant "
                                          "to the user's message. If nothing is, answer exactly ") +
                           kNoContext + QLatin1Char('.');
    auto llm = m_llm;
    try {
        LlmRequest request{.messages = {LlmMessage::user(prompt)}, .modelId = kHaikuModelId};
        const Result<QString> reply = co_await llm->chat(std::move(request));
        if (!reply) {
            log.warning(QStringLiteral("summarise failed: ") + reply.failure().describe());
            co_return std::nullopt;
        }
        const QString answer = reply->trimmed();
        if (answer.isEmpty() || answer.startsWith(QLatin1Char('{')) || answer.startsWith(QLatin1Char('[')) ||
            answer == kNoContext)
            co_return std::nullopt;
        co_return answer;
    } catch (...) {  // a throwing service gives no summary, as a failed reply does
        log.warning(QStringLiteral("summarise failed: ") + currentExceptionText());
    }
    co_return std::nullopt;
}

const Provider<L3HitSummariser> l3HitSummariserProvider{"l3HitSummariser", perUser, [](Ref &ref) {
    const LlmSettings &settings = ref.watch(llmSettingsProvider);
    ref.watch(llmServiceProvider);
    return std::make_unique<L3HitSummariser>(ref.container().hold(llmServiceProvider),
                                             !settings.configuredProviderIds().isEmpty());
}};

} // namespace corvanell
