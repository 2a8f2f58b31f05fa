// The one place where the features' additions to a chat turn are put
// together: the chat engine knows only the registry (`TurnHooks`), each
// feature only what it adds. A feature above the chat (memory, skills,
// briefings) keeps its additions; for one the chat already reads (usage,
// personas, MCP servers) they sit in chat/services, so features depend one
// way. Prompt sources, hooks and tool sources of one kind run in the order
// added here.
#include "features/briefings/services/briefing_turn_hooks.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/services/mcp_turn_tools.h"
#include "features/chat/services/persona_turn_hooks.h"
#include "features/chat/services/usage_turn_hooks.h"
#include "features/memory/services/memory_turn_hooks.h"
#include "features/skills/services/skill_turn_hooks.h"

namespace corvanell {

const Provider<TurnHooks> turnHooksProvider{"turnHooks", [](Ref &) {
    auto hooks = std::make_unique<TurnHooks>();
    addMemoryTurnHooks(*hooks);
    addSkillTurnHooks(*hooks);
    addBriefingTurnHooks(*hooks);
    addPersonaTurnHooks(*hooks);
    addMcpTurnTools(*hooks);
    addUsageTurnHooks(*hooks);
    return hooks;
}};

} // namespace corvanell
