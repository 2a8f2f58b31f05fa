/*
 * Registers a prompt source that looks up the agent's persona, first among the built-in ones and
 * then in the custom store, and returns a function that writes the result into the prompt inputs.
 */
#include "features/chat/services/persona_turn_hooks.h"

#include "core/utils/logger.h"
#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/chat/chat_log.h"
#include "features/chat/services/after_turn_hooks.h"

namespace corvanell {

namespace {

const AppLogger personaTurnHooksLog(lcChat, "PromptAssembly");

QCoro::Task<PromptPart> persona(QPointer<Container> container, PromptQuery query) {
    std::optional<AgentPersona> found = findBuiltInPersona(query.agent.personaId);
    if (!found && query.agent.personaId && container) {
        auto personas = container->hold(customPersonaRepositoryProvider);
        try {
            found = co_await personas->getById(*query.agent.personaId);
        } catch (...) {  // the prompt goes without the custom persona's voice
            personaTurnHooksLog.warning(QStringLiteral("custom persona unavailable for the prompt: ") + currentExceptionText());
            found.reset();
        }
    }
    // Captured by value because the function runs after this coroutine has ended. With no persona
    // found it still runs and leaves `in.persona` empty.
    PromptPart part = [found](SystemPromptInputs &in) { in.persona = found; };
    co_return part;
}

} // namespace

void addPersonaTurnHooks(TurnHooks &hooks) { hooks.addPromptSource(QStringLiteral("persona"), persona); }

} // namespace corvanell
