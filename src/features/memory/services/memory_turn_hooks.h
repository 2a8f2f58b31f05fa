#pragma once

namespace corvanell {

class TurnHooks;

// What memory adds to every chat turn. Prompt sources: ranked local and team
// memory, identity facts, past-conversation search (12+ characters and 4+
// words, never for a delegated task; 3 hits at most of score 0.7+ with a
// role, and their summary), the user model (unless paused or delegated),
// the agent's self-notes. Hooks: the user's message and the reply indexed
// for search (unless indexing is off for the agent), the self-notes updater
// after each answered turn.
void addMemoryTurnHooks(TurnHooks &hooks);

} // namespace corvanell
