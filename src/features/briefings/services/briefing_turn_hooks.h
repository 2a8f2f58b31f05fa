#pragma once

namespace corvanell {

class TurnHooks;

// What briefings add to every chat turn: the user's message handed to the
// action-item detector.
void addBriefingTurnHooks(TurnHooks &hooks);

} // namespace corvanell
