/*
 * Keeps the callbacks that features add to a chat turn, one list per point of the turn, and runs
 * them in the order they were added. The run methods wrap each hook in its own try block, so a
 * failure is logged under the hook's name and the loop goes on. Prompt sources are only stored
 * here; their callers fetch them through `promptSources()`.
 */
#include "features/chat/services/after_turn_hooks.h"

#include "core/utils/logger.h"
#include "features/chat/chat_log.h"

namespace corvanell {

namespace {
const AppLogger afterTurnHooksLog(lcChat, "TurnHooks");
} // namespace

void TurnHooks::addPromptSource(QString name, PromptSource source) {
    m_promptSources.append({std::move(name), std::move(source)});
}

void TurnHooks::onUserMessage(QString name, StartedTurnHook hook) {
    m_userMessage.append({std::move(name), std::move(hook)});
}

void TurnHooks::addToolSource(QString name, TurnToolSource source) {
    m_toolSources.append({std::move(name), std::move(source)});
}

void TurnHooks::afterTurn(QString name, AfterTurnHook hook) {
    // Shares one list with `afterEveryTurn`, so both kinds run interleaved in the order added; the
    // flag alone tells them apart.
    m_afterTurn.append({std::move(name), std::move(hook), false});
}

void TurnHooks::afterEveryTurn(QString name, AfterTurnHook hook) {
    m_afterTurn.append({std::move(name), std::move(hook), true});
}

void TurnHooks::onProposalResolved(QString name, ProposalHook hook) {
    m_proposalResolved.append({std::move(name), std::move(hook)});
}

void TurnHooks::runUserMessage(Container &container, const StartedTurn &turn) const {
    for (const auto &hook : m_userMessage) {
        try {
            hook.run(container, turn);
        } catch (...) {
            afterTurnHooksLog.error(QStringLiteral("a user-message hook failed: ") + hook.name, currentExceptionText());
        }
    }
}

void TurnHooks::runAfterTurn(Container &container, const FinishedTurn &turn) const {
    for (const auto &hook : m_afterTurn) {
        // After a failed model request, a hook added with `afterTurn` is skipped and one added
        // with `afterEveryTurn` runs; without a failure both run.
        if (turn.failure && !hook.onFailure) continue;
        try {
            hook.run(container, turn);
        } catch (...) {
            afterTurnHooksLog.error(QStringLiteral("an after-turn hook failed: ") + hook.name, currentExceptionText());
        }
    }
}

void TurnHooks::runProposalResolved(Container &container, const ResolvedProposal &proposal) const {
    for (const auto &hook : m_proposalResolved) {
        try {
            hook.run(container, proposal);
        } catch (...) {
            afterTurnHooksLog.error(QStringLiteral("a proposal hook failed: ") + hook.name, currentExceptionText());
        }
    }
}

AgentToolRegistry TurnHooks::toolsFor(Container &container, const AgentToolRegistry &base, const Agent &agent) const {
    QList<ToolExecutorPtr> extras;
    for (const auto &source : m_toolSources) extras.append(source.run(container, agent));
    // With nothing to add, the result is simply a copy of `base`.
    return extras.isEmpty() ? base : base.withExtra(extras);
}

} // namespace corvanell
