#pragma once

#include "core/di/container.h"
#include "core/utils/result.h"
#include "features/agents/models/agent.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/agents/services/tool_loop.h"
#include "features/analytics/services/analytics_service.h"
#include "features/chat/services/agent_prompt_builder.h"
#include "shared/models/message.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A turn whose user message is stored and shown; the reply not yet asked for.
struct StartedTurn {
    Agent agent;
    QString sessionId;
    Message userMessage;
    // The agent's newest reply before this message (a typing bubble, a tool
    // call card never counts), if any.
    std::optional<Message> previousReply;
};

// A turn that ran to its end: the reply is stored and shown under the bubble's
// id. Or, for the hooks that ask for failed turns too, a turn whose model
// request failed: `failure` is set and `reply` is the failure's sentence as
// shown (marked failed, never stored).
struct FinishedTurn {
    Agent agent;
    QString sessionId;
    QString userText;
    Message reply;
    std::optional<Failure> failure;
    // A tool turn's calls, in the order they were resolved, and its stop reason.
    std::optional<ToolLoopOutcome> tools;
    // The tokens as the model reported them; none when it did not.
    std::optional<TurnTokens> reportedTokens;
    // The conversation as shown at the turn's end.
    QList<Message> conversation;
};

// Hooks run on the UI thread and must not wait: anything slow is detached.
using StartedTurnHook = std::function<void(Container &, const StartedTurn &)>;
using AfterTurnHook = std::function<void(Container &, const FinishedTurn &)>;
// Tools offered in a turn beside the app's registry (custom skills, say).
using TurnToolSource = std::function<QList<ToolExecutorPtr>(Container &, const Agent &)>;

// What a system prompt is assembled for: the agent answering and the text it answers.
struct PromptQuery {
    Agent agent;
    QString userText;
    // A delegated task: no past-conversation search, learned procedures or user model.
    bool transactional = false;
};
// What one prompt source found, written into the prompt's inputs (none: nothing).
using PromptPart = std::function<void(SystemPromptInputs &)>;
// One input of the system prompt, looked up for a message. Every source of a
// turn starts before any is awaited, so their requests run together: a source
// reads the container before its first wait only (it may be gone after) and
// takes its arguments by value. A source that throws is logged and left out.
using PromptSource = std::function<QCoro::Task<PromptPart>(QPointer<Container>, PromptQuery)>;

// The user's answer to an action card (`ChatNotifier::resolveProposal`).
enum class ProposalDecision;
struct ResolvedProposal {
    QString agentId;
    ProposalDecision decision;
    // The learned procedures the card's reply was written with.
    QStringList injectedSkillIds;
};
using ProposalHook = std::function<void(Container &, const ResolvedProposal &)>;

// What features add to every chat turn without the engine knowing them:
// prompt sources, hooks on the stored user message, tool sources, hooks
// after the turn, hooks on an answered action card. Each runs in the order
// it was added. A hook runs once for every turn that reaches that point: an
// after-turn hook once per turn that reaches its stored reply, an
// every-turn hook also once per turn whose model request failed (it sees the
// failure). A turn that fails otherwise (storage), or whose engine is
// dropped before it ends, runs neither. A hook that throws is logged and the
// next one still runs.
//
// The features add theirs where the app composes the registry
// (`turnHooksProvider`, app/turn_hooks_composition.cpp); tests and later
// additions on the registry read from the container.
class TurnHooks {
public:
    void addPromptSource(QString name, PromptSource source);
    void onUserMessage(QString name, StartedTurnHook hook);
    void addToolSource(QString name, TurnToolSource source);
    void afterTurn(QString name, AfterTurnHook hook);
    void afterEveryTurn(QString name, AfterTurnHook hook);
    void onProposalResolved(QString name, ProposalHook hook);

    template <class F>
    struct Named {
        QString name;
        F run;
    };
    // A copy: the assembly keeps it across its waits.
    QList<Named<PromptSource>> promptSources() const { return m_promptSources; }
    void runUserMessage(Container &container, const StartedTurn &turn) const;
    // The after-turn hooks; with `turn.failure` set only the every-turn ones.
    void runAfterTurn(Container &container, const FinishedTurn &turn) const;
    void runProposalResolved(Container &container, const ResolvedProposal &proposal) const;
    // `base` widened by every tool source's executors for this agent.
    AgentToolRegistry toolsFor(Container &container, const AgentToolRegistry &base, const Agent &agent) const;

private:
    struct AfterTurn {
        QString name;
        AfterTurnHook run;
        bool onFailure = false;
    };
    QList<Named<PromptSource>> m_promptSources;
    QList<Named<StartedTurnHook>> m_userMessage;
    QList<Named<TurnToolSource>> m_toolSources;
    QList<AfterTurn> m_afterTurn;
    QList<Named<ProposalHook>> m_proposalResolved;
};

// The app's turn hooks, as the app composes them from its features.
extern const Provider<TurnHooks> turnHooksProvider;

} // namespace corvanell
