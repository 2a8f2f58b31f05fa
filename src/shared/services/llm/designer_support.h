#pragma once

#include "core/di/container.h"
#include "shared/services/llm/llm_service.h"

#include <QString>
#include <memory>

namespace corvanell {

// A model reply that should be JSON, without a code fence around it: trimmed;
// a leading ``` line (with or without a language name) dropped up to its
// first line feed (only the three backticks when there is none); a trailing
// ``` dropped; trimmed again. A fence in the middle is left alone.
QString stripJsonFences(const QString &text);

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
