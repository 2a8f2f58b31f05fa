#pragma once

namespace corvanell {

class TurnHooks;

// What skills add to every chat turn. Prompt sources: the agent's granted
// markdown skills (a body only when relevant), the learned procedures that
// match the message (12+ characters and 4+ words, never for a delegated
// task; their ids go with the reply). Hooks: the correction signal on the
// user's next message and on an answered action card; after a tool turn
// that ended by itself with two or more calls, none failed, a request to
// learn its procedure (indexing on). Tool source: the installed custom skills.
void addSkillTurnHooks(TurnHooks &hooks);

} // namespace corvanell
