/*
 * Registers the hook `actionItems`, which passes the agent's name, the session id and the message
 * text to the detector. The work is detached, so the hook does not await it.
 */
#include "features/briefings/services/briefing_turn_hooks.h"

#include "core/utils/detach.h"
#include "features/briefings/services/chat_action_item_detector.h"
#include "features/chat/services/after_turn_hooks.h"

namespace corvanell {

void addBriefingTurnHooks(TurnHooks &hooks) {
    hooks.onUserMessage(QStringLiteral("actionItems"), [](Container &c, const StartedTurn &turn) {
        detach(c.hold(chatActionItemDetectorProvider)
                   ->handleUserTurn(turn.agent.name, turn.sessionId, turn.userMessage.content),
               "ChatNotifier");
    });
}

} // namespace corvanell
