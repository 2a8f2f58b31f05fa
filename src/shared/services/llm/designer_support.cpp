#include "shared/services/llm/designer_support.h"

#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/llm_settings.h"

namespace corvanell {

QString stripJsonFences(const QString &text) {
    static const QString fence = QStringLiteral("```");
    QString s = text.trimmed();
    if (s.startsWith(fence)) {
        const qsizetype lineEnd = s.indexOf(QLatin1Char('\n'));
        s = lineEnd < 0 ? s.mid(fence.size()) : s.mid(lineEnd + 1);
    }
    if (s.size() >= fence.size() && s.endsWith(fence)) s.chop(fence.size());
    return s.trimmed();
}

std::shared_ptr<LlmService> designerLlmService(Ref &ref) {
    const LlmProviderRegistry &registry = ref.watch(llmProviderRegistryProvider);
    if (registry.providers().isEmpty()) return nullptr;
    ref.watch(resolvedLlmServiceProvider, QString());
    return ref.container().hold(resolvedLlmServiceProvider, QString());
}

bool designerHasRealLlm(Ref &ref) { return !ref.watch(llmSettingsProvider).configuredProviderIds().isEmpty(); }

} // namespace corvanell
