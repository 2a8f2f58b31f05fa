#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/agents/services/tool_loop.h"
#include "features/analytics/services/analytics_service.h"
#include "shared/models/message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

// A turn that ran to its end: the reply is stored and shown under the bubble's id.
struct FinishedTurn {
    Agent agent;
    QString sessionId;
    QString userText;
    Message reply;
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

// What features add to every chat turn without the engine knowing them:
// hooks on the stored user message, hooks after a finished turn, and tool
// sources. Each runs in the order it was added. A hook runs once for every
// turn that reaches that point; a turn that fails, or whose engine is dropped
// before it ends, runs no after-turn hook. A hook that throws is logged and
// the next one still runs.
//
// A feature adds its hooks where the registry is built (the built-in ones in
// `addBuiltInTurnHooks`), or on the registry read from the container.
class TurnHooks {
public:
    void onUserMessage(QString name, StartedTurnHook hook);
    void afterTurn(QString name, AfterTurnHook hook);
    void addToolSource(QString name, TurnToolSource source);

    void runUserMessage(Container &container, const StartedTurn &turn) const;
    void runAfterTurn(Container &container, const FinishedTurn &turn) const;
    // `base` widened by every tool source's executors for this agent.
    AgentToolRegistry toolsFor(Container &container, const AgentToolRegistry &base, const Agent &agent) const;

private:
    template <class F>
    struct Named {
        QString name;
        F run;
    };
    QList<Named<StartedTurnHook>> m_userMessage;
    QList<Named<AfterTurnHook>> m_afterTurn;
    QList<Named<TurnToolSource>> m_toolSources;
};

// The hooks of the features the chat ships with: on the user's message the
// learned-procedure correction check, action items and indexing; after the
// turn indexing of the reply, self-notes, learned procedures and usage; the
// installed custom skills as tools.
void addBuiltInTurnHooks(TurnHooks &hooks);

// The app's turn hooks: the built-in ones.
extern const Provider<TurnHooks> turnHooksProvider;

} // namespace corvanell
