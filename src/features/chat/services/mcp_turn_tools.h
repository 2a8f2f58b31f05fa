#pragma once

namespace corvanell {

class TurnHooks;

// What MCP servers add to every chat turn: one tool per connected server.
void addMcpTurnTools(TurnHooks &hooks);

} // namespace corvanell
