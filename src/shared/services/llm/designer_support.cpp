/*
 * Prepares and reads the exchange between a designer and a language model. A raw reply goes
 * through stripJsonFences and then parseDesignerReply, which gives either an object or one of
 * three faults, so a caller can look up fields with jsonMember and test them with isBlankJsonText.
 * The last two functions use the providers in Ref to find a service and to tell whether a key is
 * stored.
 */
#include "shared/services/llm/designer_support.h"

#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/llm_settings.h"

namespace corvanell {

QString stripJsonFences(const QString &text) {
    static const QString fence = QStringLiteral("```");
    QString s = text.trimmed();
    if (s.startsWith(fence)) {
        const qsizetype lineEnd = s.indexOf(QLatin1Char('\n'));
        // "```json\n{}\n```" becomes "{}\n```" here, and the closing fence goes below; "```{}```"
        // has no line feed and loses just its three backticks.
        s = lineEnd < 0 ? s.mid(fence.size()) : s.mid(lineEnd + 1);
    }
    if (s.size() >= fence.size() && s.endsWith(fence)) s.chop(fence.size());
    return s.trimmed();
}

std::variant<OrderedJson, DesignerReplyError> parseDesignerReply(const QString &text) {
    const QString cleaned = stripJsonFences(text).trimmed();
    if (cleaned.isEmpty())
        return DesignerReplyError{DesignerReplyFault::emptyResponse, QStringLiteral("The LLM returned an empty response.")};
    OrderedJson value;
    try {
        value = parseOrderedJson(cleaned);
    } catch (const std::exception &e) {
        return DesignerReplyError{DesignerReplyFault::parseError,
                                  QStringLiteral("Could not parse the LLM response as JSON: ") + QString::fromUtf8(e.what())};
    }
    if (!value.is_object())
        return DesignerReplyError{DesignerReplyFault::notAnObject, QStringLiteral("The LLM did not return a JSON object.")};
    return value;
}

// The pointer refers into `object`, so it is valid only while that object lives and the member
// stays in place.
const OrderedJson *jsonMember(const OrderedJson &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isBlankJsonText(const OrderedJson *value) {
    return !value || !value->is_string() || QString::fromStdString(value->get<std::string>()).trimmed().isEmpty();
}

std::shared_ptr<LlmService> designerLlmService(Ref &ref) {
    const LlmProviderRegistry &registry = ref.watch(llmProviderRegistryProvider);
    if (registry.providers().isEmpty()) return nullptr;
    ref.watch(resolvedLlmServiceProvider, QString());
    return ref.container().hold(resolvedLlmServiceProvider, QString());
}

bool designerHasRealLlm(Ref &ref) { return !ref.watch(llmSettingsProvider).configuredProviderIds().isEmpty(); }

} // namespace corvanell
