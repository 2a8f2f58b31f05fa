/*
 * Runs one agent turn: it sends the history to the model, carries out the tool calls in the reply,
 * appends their results and asks again until a reply has no calls or the rounds run out.
 * resolveCall takes each call through lookup, permission, approval and execution, in that order. A
 * refused call or a throwing tool becomes a result the model can read, so the turn goes on. The
 * message list carries the conversation from round to round, while the outcome collects token
 * counts, finished calls and the closing text.
 */
#include "features/agents/services/tool_loop.h"

#include "core/utils/logger.h"
#include "features/agents/agents_log.h"

#include <QSet>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace corvanell {

namespace {

const AppLogger toolLoopLog(lcAgents, "ToolLoop");

// Completes the sentence "<agent> is not allowed to ...". With a resolver, permission is per
// capability and integration, so the text names both; without one it follows the tool's permission
// class, and none falls through to the general phrase.
QString deniedReason(const ToolDefinition &definition, bool withResolver) {
    if (withResolver) return toolCapabilityName(definition.capability) + QStringLiteral(" on ") + definition.integrationId();
    switch (definition.permission) {
    case ToolPermission::sendMessages:
        return QStringLiteral("send messages externally");
    case ToolPermission::modifyFiles:
        return QStringLiteral("modify files in connected apps");
    case ToolPermission::spendMoney:
        return QStringLiteral("spend money on behalf of the user");
    case ToolPermission::none:
        break;
    }
    return QStringLiteral("use this tool");
}

// One turn of the event loop: input and painting go on between tool calls.
QCoro::Task<> nextTurn() {
    // Lives in the coroutine frame, so it still exists when the await resumes. A zero timeout
    // fires once control is back in the event loop.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Borrows the request and resolver from runToolLoop's frame, which stays alive while it awaits
// each call. The offered names serve only the unknown-tool message.
struct Turn {
    const ToolLoopRequest &request;
    const CapabilityResolver *resolver;
    QStringList offeredNames;
};

// Anything short of a clear yes is a refusal: with no callback set, a tool that needs approval
// does not run.
QCoro::Task<bool> askApproval(const ToolLoopRequest &request, const ToolUseBlock &use) {
    if (!request.approve) co_return false;
    try {
        co_return co_await request.approve(request.agent, use.id, use.name, use.input);
    } catch (...) {  // an approval that cannot be asked is a refusal
        toolLoopLog.warning(QStringLiteral("Asking approval for tool %1 failed; refused: %2")
                    .arg(use.name, currentExceptionText()));
        co_return false;
    }
}

QCoro::Task<ToolResult> resolveCall(const Turn &turn, const ToolUseBlock &use) {
    const ToolLoopRequest &request = turn.request;
    // A registered tool the agent does not have (not enabled, so never
    // offered) is as unknown to it as a name nobody registered: it must not
    // run just because the model guessed its name.
    const ToolExecutorPtr executor = AgentToolRegistry::isCandidate(request.agent, use.name)
                                         ? request.registry.find(use.name)
                                         : nullptr;
    // Lists the offered tools so that the model can pick a real name in its next round.
    if (!executor)
        co_return ToolResult::error(QStringLiteral("Unknown tool \"") + use.name +
                                    QStringLiteral("\". Available tools: ") + turn.offeredNames.join(QStringLiteral(", ")) +
                                    u'.');

    const ToolDefinition definition = executor->definition();
    // Tested for each call, because the lookup above does not consult the resolver. It comes
    // before approval, so the user is not asked about a call that would be denied anyway.
    if (!passesPermissionTest(request.agent, definition, turn.resolver))
        co_return ToolResult{request.agent.name + QStringLiteral(" is not allowed to ") +
                                 deniedReason(definition, turn.resolver != nullptr) +
                                 QStringLiteral(". Ask the user to update this agent's permissions if this is a mistake."),
                             ToolResultKind::denied,
                             {},
                             {}};

    // With a resolver, the decision depends on capability and integration, and the agent's own
    // list is not read. Without one, that list is matched by tool name.
    const bool needsApproval =
        turn.resolver ? turn.resolver->requiresApproval(request.agent.id, definition.capability,
                                                         definition.integrationId())
                      : request.agent.permissions.requireApprovalFor.contains(use.name);
    // Starts as true so that a tool needing no approval goes straight to execution.
    bool approved = true;
    if (needsApproval) approved = co_await askApproval(request, use);
    if (!approved)
        co_return ToolResult{request.agent.name + QStringLiteral(" needs your approval before running \"") + use.name +
                                 QStringLiteral("\". The user denied or the approval UI is not wired yet; try again "
                                                "once the action is approved."),
                             ToolResultKind::pendingApproval,
                             {},
                             {}};

    // A throw before or after the tool suspends lands in the handler, so the loop still gets a
    // result to pair with the call's id.
    try {
        ToolInvocation invocation{request.agent, use.input, request.reader};
        co_return co_await executor->execute(std::move(invocation));
    } catch (...) {  // becomes the tool's error result
        toolLoopLog.warning(QStringLiteral("Tool %1 threw: %2").arg(use.name, currentExceptionText()));
        co_return ToolResult::error(QStringLiteral("Tool threw an exception: ") + currentExceptionText());
    }
}

void reportCall(const ToolLoopRequest &request, const ResolvedToolCall &call) {
    if (!request.report) return;
    try {
        request.report(call);
    } catch (...) {  // an observer that fails must not stop the turn
        toolLoopLog.warning(QStringLiteral("reporting a tool call failed: ") + currentExceptionText());
    }
}

// The first id that two tool uses of one reply share, if any.
std::optional<QString> repeatedToolUseId(const QList<ToolUseBlock> &uses) {
    // Stops at the first id already seen: for a, b, a, b it returns a.
    QSet<QString> seen;
    for (const ToolUseBlock &use : uses) {
        if (seen.contains(use.id)) return use.id;
        seen.insert(use.id);
    }
    return std::nullopt;
}

// Given to each call of the reply, including those whose own id is unique, since none of them ran.
ToolResult repeatedIdResult(const QString &id) {
    return ToolResult{QStringLiteral("Not run: the model's reply asked for more than one tool call under the id \"") +
                          id + QStringLiteral("\", so none of its calls ran."),
                      ToolResultKind::denied,
                      {},
                      {}};
}

} // namespace

QString toolUseIdsRepeatedText() {
    return QStringLiteral("I got a reply from the model that asked for two tool calls under the same id, so I ran "
                          "none of them. Try sending your message again.");
}

// The round count is written into the text rather than taken from kMaxToolRounds, so changing that
// constant means editing this sentence too.
QString toolRoundsExhaustedText() {
    return QStringLiteral("I got stuck trying to work this out \u2014 I called too many tools in a row (8 rounds) "
                          "without finishing. Try rephrasing your request or asking for a simpler step.");
}

// Addressed to the model, not the user: it becomes the result of each call beyond the cap.
QString toolCallsOverCapText(int asked) {
    return QStringLiteral("Not run: a reply may make at most %1 tool calls and this one asked for %2. Ask again for "
                          "the calls you still need, fewer at a time.")
        .arg(kMaxToolCallsPerReply)
        .arg(asked);
}

// The lambda holds its own shared pointer, so the gate lives as long as the callback. The gate
// must not be null when the callback is invoked.
ToolApprovalCallback approvalCallbackOf(std::shared_ptr<ToolApprovalGate> gate) {
    return [gate](Agent agent, QString id, QString name, OrderedJson input) {
        return gate->requestApproval(std::move(agent), std::move(id), std::move(name), std::move(input));
    };
}

// The request is taken by value, so the references and pointers into it stay valid across every
// await.
QCoro::Task<ToolLoopOutcome> runToolLoop(ToolLoopRequest request) {
    ToolLoopOutcome outcome;
    QList<LlmMessage> working = request.history;
    // Null means that the agent's own permission settings decide.
    const CapabilityResolver *resolver = request.resolver ? &*request.resolver : nullptr;
    // Worked out once, so each round offers the same tools.
    const QList<ToolDefinition> tools = request.registry.toolsFor(request.agent, resolver);
    Turn turn{request, resolver, {}};
    for (const auto &definition : tools) turn.offeredNames << definition.name;

    // Without a proceed callback the turn cannot be stopped from outside.
    const auto stopped = [&] { return request.proceed && !request.proceed(); };
    for (int round = 0; round < kMaxToolRounds; ++round) {
        // The first request goes out without asking; later ones check first, so a stopped turn
        // pays for no further request. The outcome keeps the calls and tokens so far but has no
        // closing text.
        if (round > 0 && stopped()) {
            outcome.stopReason = LlmStopReason::error;
            co_return outcome;
        }
        // Copies the messages, because working is needed again to build the next round.
        LlmRequest call{.messages = working,
                        .modelId = request.modelId,
                        .systemPrompt = request.systemPrompt,
                        .tools = tools,
                        .cacheableSystemPrefix = request.cacheableSystemPrefix,
                        .maxOutputTokens = request.maxOutputTokens};
        const LlmResponse response = co_await request.llm->complete(std::move(call));
        // Added up before any exit below, so the last reply counts too: rounds of 1000 and 1500
        // input tokens give 2500.
        outcome.inputTokens += response.inputTokens;
        outcome.outputTokens += response.outputTokens;
        outcome.cacheCreationInputTokens += response.cacheCreationInputTokens;
        outcome.cacheReadInputTokens += response.cacheReadInputTokens;
        // Both signs must be absent to finish. A reply that contains tool calls has them handled
        // even if its stop reason says something else.
        if (response.stopReason != LlmStopReason::toolUse && !response.hasToolUse()) {
            outcome.finalText = response.text();
            outcome.stopReason = response.stopReason;
            outcome.failure = response.asFailure();
            co_return outcome;
        }

        LlmMessage asks = LlmMessage::assistant(response.text());
        for (const auto &block : response.blocks)
            if (const auto *use = std::get_if<ToolUseBlock>(&block)) asks.toolUses.append(*use);

        // Approvals, results and the chat's cards find a call by its id: a
        // reply that names two calls alike could have the user approve one
        // and run the other. None of its calls runs and the turn ends.
        if (const auto repeated = repeatedToolUseId(asks.toolUses)) {
            // The calls are still recorded and reported, so an observer sees each one with the
            // reason it did not run.
            for (const ToolUseBlock &use : asks.toolUses) {
                ResolvedToolCall call{use.id, use.name, use.input, repeatedIdResult(*repeated)};
                outcome.calls.append(call);
                reportCall(request, call);
            }
            outcome.finalText = toolUseIdsRepeatedText();
            outcome.stopReason = LlmStopReason::error;
            co_return outcome;
        }
        // Built on the side and moved into working only once the results are in, so working does
        // not hold a call without its result.
        QList<LlmMessage> next = working;
        next.append(asks);

        LlmMessage results = LlmMessage::user(QString());
        const qsizetype asked = asks.toolUses.size();
        // With two calls more than the cap, the first ones up to the cap run and the last two are
        // refused below.
        const qsizetype taken = qMin<qsizetype>(asked, kMaxToolCallsPerReply);
        for (qsizetype index = 0; index < taken; ++index) {
            const ToolUseBlock &use = asks.toolUses.at(index);
            if (index > 0) co_await nextTurn();
            // Asked after the yield, since the user may have stopped the turn during it. Calls
            // already finished stay in the outcome.
            if (stopped()) {
                outcome.stopReason = LlmStopReason::error;
                co_return outcome;
            }
            // Calls run one at a time, approval included, so a later call starts only after the
            // earlier one has its result.
            ToolResult result = co_await resolveCall(turn, use);
            ResolvedToolCall call{use.id, use.name, use.input, std::move(result)};
            outcome.calls.append(call);
            reportCall(request, call);
            // The third value is the error flag: denied and pending calls reach the model as
            // errors, just like failed ones.
            results.toolResults.append(
                {use.id, call.result.text, call.result.kind != ToolResultKind::success, call.result.images});
        }
        // Refused calls get a result for the model but are neither added to the outcome nor
        // reported one by one. The capped callback gets the totals instead: with three over the
        // cap, its second argument is 3.
        if (asked > taken) {
            // Every tool use still needs its result, or the model's API
            // refuses the next request.
            const QString refusal = toolCallsOverCapText(int(asked));
            for (qsizetype index = taken; index < asked; ++index)
                results.toolResults.append({asks.toolUses.at(index).id, refusal, true, {}});
            if (request.capped) {
                try {
                    request.capped(int(asked), int(asked - taken));
                } catch (...) {  // an observer that fails must not stop the turn
                    toolLoopLog.warning(QStringLiteral("reporting the tool-call cap failed: ") + currentExceptionText());
                }
            }
        }
        // The results follow directly after the assistant message that asked for them.
        next.append(results);
        working = std::move(next);
    }

    // Reached when the last permitted round still asked for tools. Those calls were handled and
    // are in the outcome, but the model was not asked again with their results.
    outcome.finalText = toolRoundsExhaustedText();
    outcome.stopReason = LlmStopReason::error;
    co_return outcome;
}

} // namespace corvanell
