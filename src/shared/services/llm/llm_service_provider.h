#pragma once

#include "core/utils/clock.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_settings.h"
#include "shared/services/llm/mock_llm_service.h"

namespace corvanell {

// The application-wide utility language-model service: the Anthropic client
// with the stored "anthropic" key, else the offline mock. Rebuilt whenever
// the key settings change; never wrapped in the retry wrapper.
inline const Provider<LlmService> llmServiceProvider{"llmService", perUser, [](Ref &ref) -> std::unique_ptr<LlmService> {
    const LlmSettings &settings = ref.watch(llmSettingsProvider);
    if (settings.hasKey()) return std::make_unique<ClaudeLlmService>(*settings.apiKey());
    return std::make_unique<MockLlmService>(ref.read(clockProvider));
}};

} // namespace corvanell
