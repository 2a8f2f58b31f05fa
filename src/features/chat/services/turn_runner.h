#pragma once

#include "features/agents/services/tool_loop.h"
#include "features/analytics/services/analytics_service.h"
#include "features/chat/services/prompt_assembly.h"
#include "shared/services/llm/llm_service.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Everything one model turn of a chat needs, whether it streams or runs the
// tool loop. Build it with designated initialisers.
struct TurnRunRequest {
    Agent agent;
    // Tools offered in the turn; none (for this agent) makes it a streamed turn.
    AgentToolRegistry registry;
    bool useTools = false;
    // Without tools: the reply asked for whole in one request, no pieces
    // (a delegated task picked up by its agent).
    bool wholeReply = false;
    std::shared_ptr<LlmService> llm;
    QString modelId;
    QList<LlmMessage> history;  // ends with the user's new message
    ChatSystemPrompt prompt;
    std::optional<int> maxOutputTokens;
    // Tool turns only: the grants, the services the tools read, and the
    // callbacks of the tool loop.
    std::optional<CapabilityResolver> resolver;
    ServiceReader reader;
    ToolApprovalCallback approve;
    ToolReportCallback report;
    ToolCapCallback capped;
    // Streamed turns: each piece of the reply as it grows (the whole text so far).
    std::function<void(const QString &)> streamed;
    // Asked after every wait: false ends the turn there (whoever started it is gone).
    std::function<bool()> proceed;
};

struct TurnRunResult {
    // False when `proceed` ended the turn before its end; nothing else is set then.
    bool finished = false;
    // The reply's text; for a failed turn, what the user reads in its place.
    QString text;
    // Set when the model's request failed or its reply was cut off: `text`
    // is then the failure's sentence, shown but never a reply to keep.
    std::optional<Failure> failure;
    // Cards the reply proposes (the "propose_action" calls of a tool turn).
    QList<MessageActionProposal> proposals;
    std::optional<ToolLoopOutcome> tools;
    // The tokens as the model reported them (a tool turn always reports them).
    std::optional<TurnTokens> reported;
    // For the routing log: the reported tokens, else one per four characters
    // of the prompt, the history and the reply.
    TurnTokens routingTokens;
};

// Runs one model turn: the tool loop when the request uses tools (the model
// asks for tools, they run, until it answers), else the stream of the reply,
// or the whole reply at once (`wholeReply`), the system prompt sent as one
// text. The model's own failures come back as `failure`, its sentence in
// `text`. The chat's turns and delegation all run through it.
QCoro::Task<TurnRunResult> runChatTurn(TurnRunRequest request);

} // namespace corvanell
