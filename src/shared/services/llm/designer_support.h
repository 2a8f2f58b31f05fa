#pragma once

#include "core/di/container.h"
#include "core/utils/ordered_json.h"
#include "shared/services/llm/llm_service.h"

#include <QString>
#include <memory>
#include <variant>

namespace corvanell {

// A model reply that should be JSON, without a code fence around it: trimmed;
// a leading ``` line (with or without a language name) dropped up to its
// first line feed (only the three backticks when there is none); a trailing
// ``` dropped; trimmed again. A fence in the middle is left alone.
QString stripJsonFences(const QString &text);

// Why a designer's reply is not a JSON object: the checks every designer
// makes before reading its own fields.
enum class DesignerReplyFault { emptyResponse, parseError, notAnObject };
struct DesignerReplyError {
    DesignerReplyFault fault;
    QString message;  // the sentence shown to the user
};

// The reply without its fences, read as a JSON object, or why it is not one.
std::variant<OrderedJson, DesignerReplyError> parseDesignerReply(const QString &text);

// A member of a JSON object; nullptr when it is missing.
const OrderedJson *jsonMember(const OrderedJson &object, const char *key);

// Whether a member is missing, not text, or blank text.
bool isBlankJsonText(const OrderedJson *value);

// The service the role and persona designers ask: the provider the user has
// a key for (in the registry's order: anthropic, openai, openrouter) behind
// the retry wrapper; nothing when no key is stored, since the offline mock
// can never design anything. Records the dependency on the key settings, so
// the caller's entry is rebuilt when a key changes.
std::shared_ptr<LlmService> designerLlmService(Ref &ref);

// Whether any provider key is stored; watches the key settings.
bool designerHasRealLlm(Ref &ref);

// What a designer answers when no key is stored.
inline const QString kDesignerNeedsKeyMessage =
    QStringLiteral("No LLM API key configured — paste a key in Settings → AI Provider first.");

} // namespace corvanell
