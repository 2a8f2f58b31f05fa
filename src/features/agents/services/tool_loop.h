#pragma once

#include "core/di/container.h"
#include "features/agents/services/agent_tool_registry.h"
#include "shared/capabilities/capability_resolver.h"
#include "shared/services/llm/llm_service.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One tool call as the loop settled it: ran, failed, refused or waiting.
struct ResolvedToolCall {
    QString toolUseId;
    QString toolName;
    OrderedJson input = OrderedJson::object();
    ToolResult result;
};

struct ToolLoopOutcome {
    QString finalText;
    // Set when a model call failed: `finalText` is then its sentence, never an answer.
    std::optional<Failure> failure;
    QList<ResolvedToolCall> calls;  // in the order they were resolved
    LlmStopReason stopReason = LlmStopReason::unknown;
    qint64 inputTokens = 0;   // summed over every model call of the turn
    qint64 outputTokens = 0;
    // Input tokens written to and read from the prompt cache, summed too;
    // not part of `inputTokens`.
    qint64 cacheCreationInputTokens = 0;
    qint64 cacheReadInputTokens = 0;
};

// Asks the user whether a call may run; true only when approved. Waits as
// long as the user takes.
using ToolApprovalCallback =
    std::function<QCoro::Task<bool>(Agent agent, QString toolUseId, QString toolName, OrderedJson input)>;
using ToolReportCallback = std::function<void(const ResolvedToolCall &)>;
// Told about a reply that asked for more tool calls than one reply may make:
// how many it asked for and how many of them were refused unrun.
using ToolCapCallback = std::function<void(int asked, int refused)>;

// Where the loop's approval questions go. `DenyingToolApprovalGate` refuses
// every question, so a call that needs approval never runs unasked.
class ToolApprovalGate {
public:
    virtual ~ToolApprovalGate() = default;
    virtual QCoro::Task<bool> requestApproval(Agent agent, QString toolUseId, QString toolName,
                                              OrderedJson input) = 0;
};

class DenyingToolApprovalGate final : public ToolApprovalGate {
public:
    QCoro::Task<bool> requestApproval(Agent, QString, QString, OrderedJson) override { co_return false; }
};

// The app's gate: a question goes to the asking agent's chat, which shows it
// and waits for the user (defined with the chat engine).
extern const Provider<ToolApprovalGate> toolApprovalGateProvider;

// The gate as an approval callback; the gate is kept alive by the callback.
ToolApprovalCallback approvalCallbackOf(std::shared_ptr<ToolApprovalGate> gate);

// Everything one tool-using turn needs. Build it with designated initialisers.
struct ToolLoopRequest {
    Agent agent;
    AgentToolRegistry registry;  // the turn's registry (built-ins widened)
    std::shared_ptr<LlmService> llm;
    QList<LlmMessage> history;   // ends with the user's new message; never changed
    std::optional<QString> modelId;
    QString systemPrompt;
    std::optional<QString> cacheableSystemPrefix;
    std::optional<int> maxOutputTokens;
    // With a resolver, calls are checked by capability and ask for approval
    // exactly when their mode is `withApproval`; without one, by the agent's
    // legacy flags and its approval list.
    std::optional<CapabilityResolver> resolver;
    ServiceReader reader;
    ToolApprovalCallback approve;  // none: every call that needs approval is refused
    ToolReportCallback report;     // told about each resolved call at once
    ToolCapCallback capped;        // told about each reply over the per-reply cap
    // Asked before each model call after the first and before each tool
    // runs; false ends the loop there (no final text, stop reason `error`):
    // whoever started the turn is gone. None: always go on.
    std::function<bool()> proceed;
};

inline constexpr int kMaxToolRounds = 8;
// Tool calls taken from one model reply; the rest are refused unrun.
inline constexpr int kMaxToolCallsPerReply = 32;

// The text of a turn that used all its rounds on tools.
QString toolRoundsExhaustedText();
// The text of a turn whose model reply asked for two tool calls under one id.
QString toolUseIdsRepeatedText();
// What the model reads for a call of a reply that asked for `asked` calls,
// beyond the first kMaxToolCallsPerReply.
QString toolCallsOverCapText(int asked);

// Sends the conversation with the agent's offered tools, runs the tools the
// model asks for one after another, feeds their results back, and repeats
// until the model answers without a tool, or for at most 8 model calls.
// Of one reply's calls only the first 32 are taken; each of the rest gets an
// error result unrun and unreported (the cap callback hears of them once).
// The loop gives the event loop a turn before each call after a reply's
// first, so a long round never holds the UI thread.
//
// A requested tool runs only when the agent has it (enabled, or an "mcp_"
// tool, or "propose_action"; any other name, registered or not, is answered
// as unknown), it passes the permission test (else `denied`), and, where
// needed, it was approved (else `pendingApproval`). Failures of tools become
// results the model reads; only an exception of the model call itself escapes.
//
// A reply whose tool calls repeat an id is refused whole: each of its calls
// is reported `denied` without running, and the turn ends there with
// `toolUseIdsRepeatedText()` and the stop reason `error`.
QCoro::Task<ToolLoopOutcome> runToolLoop(ToolLoopRequest request);

} // namespace corvanell
