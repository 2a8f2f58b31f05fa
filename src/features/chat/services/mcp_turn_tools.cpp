/*
 * Registers a tool source named mcpServers whose callback builds the executors from the container
 * it receives, ignoring the agent.
 */
#include "features/chat/services/mcp_turn_tools.h"

#include "features/chat/services/after_turn_hooks.h"
#include "features/integrations/services/mcp_server_meta_executor.h"

namespace corvanell {

void addMcpTurnTools(TurnHooks &hooks) {
    hooks.addToolSource(QStringLiteral("mcpServers"),
                        [](Container &c, const Agent &) { return buildMcpToolExecutors(c); });
}

} // namespace corvanell
