#pragma once

namespace corvanell {

class TurnHooks;

// What personas add to every chat turn: the agent's persona in the prompt
// (a built-in one, else the custom store's; without it when that fails).
void addPersonaTurnHooks(TurnHooks &hooks);

} // namespace corvanell
