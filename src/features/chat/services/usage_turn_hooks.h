#pragma once

namespace corvanell {

class TurnHooks;

// What usage adds to every chat turn: the turn's tokens recorded for the
// agent, as reported, else one per four characters of the user's text and
// the reply; a failed reply only with the tokens the service reported (they
// were spent all the same: the spend cap counts them).
void addUsageTurnHooks(TurnHooks &hooks);

} // namespace corvanell
