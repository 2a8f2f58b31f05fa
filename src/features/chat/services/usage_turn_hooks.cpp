/*
 * Registers a hook, run after every chat turn, that books the turn's tokens to its agent in the
 * analytics service.
 */
#include "features/chat/services/usage_turn_hooks.h"

#include "features/analytics/services/analytics_service.h"
#include "features/chat/services/after_turn_hooks.h"

namespace corvanell {

void addUsageTurnHooks(TurnHooks &hooks) {
    hooks.afterEveryTurn(QStringLiteral("usage"), [](Container &c, const FinishedTurn &turn) {
        // A failed turn is never estimated: without reported tokens above zero, nothing is
        // recorded.
        if (turn.failure) {
            if (turn.reportedTokens && turn.reportedTokens->total() > 0)
                c.read(analyticsServiceProvider).recordMessage(turn.agent.id, *turn.reportedTokens);
            // Past this point the turn succeeded. Estimates use whole-number division: 10
            // characters count 2 tokens, 3 count none.
            return;
        }
        // Without counts from the service, one token per four characters.
        c.read(analyticsServiceProvider)
            .recordMessage(turn.agent.id, turn.reportedTokens ? *turn.reportedTokens
                                                              : TurnTokens{turn.userText.size() / 4,
                                                                           turn.reply.content.size() / 4});
    });
}

} // namespace corvanell
