/*
 * Runs one model turn through one of three coroutines picked in `runChatTurn`: the tool loop, the
 * streamed reply, or the reply asked for whole. The chosen one takes over the request, waits for
 * the model and asks `proceed` before it uses what came. On a no it returns the default result,
 * with `finished` still false. A finished result carries the text, the failure if there was one,
 * and token counts for routing.
 */
#include "features/chat/services/turn_runner.h"

namespace corvanell {

namespace {

QCoro::Task<TurnRunResult> runToolTurn(TurnRunRequest request) {
    ToolLoopRequest loop{
        .agent = request.agent,
        .registry = request.registry,
        .llm = request.llm,
        .history = request.history,
        .modelId = request.modelId,
        .systemPrompt = request.prompt.dynamicPrompt,
        .cacheableSystemPrefix = request.prompt.stablePrompt,
        .maxOutputTokens = request.maxOutputTokens,
        .resolver = request.resolver,
        .reader = request.reader,
        .approve = request.approve,
        .report = request.report,
        .capped = request.capped,
        .proceed = request.proceed,
    };
    ToolLoopOutcome outcome = co_await runToolLoop(std::move(loop));
    TurnRunResult result;
    // Asked before anything is taken from `outcome`, so an abandoned turn yields no text,
    // proposals or token counts.
    if (request.proceed && !request.proceed()) co_return result;
    result.finished = true;
    result.text = outcome.finalText;
    result.failure = outcome.failure;
    for (const auto &call : outcome.calls)
        if (call.toolName == QStringLiteral("propose_action")) result.proposals.append(call.result.proposals);
    result.reported = TurnTokens{outcome.inputTokens, outcome.outputTokens, outcome.cacheCreationInputTokens,
                                 outcome.cacheReadInputTokens};
    result.routingTokens = *result.reported;
    result.tools = std::move(outcome);
    co_return result;
}

QCoro::Task<TurnRunResult> runStreamedTurn(TurnRunRequest request) {
    // Shared with the request, so the counts can still be read here once the stream is done.
    const auto usage = std::make_shared<LlmUsage>();
    LlmRequest llmRequest{.messages = request.history,
                          .modelId = request.modelId,
                          .systemPrompt = request.prompt.joined(),
                          .maxOutputTokens = request.maxOutputTokens,
                          .streamUsage = usage};
    // The reference stays valid across waits because `request` is a by-value parameter, kept in
    // this coroutine's frame. A missing `proceed` counts as yes.
    const auto proceed = [&request] { return !request.proceed || request.proceed(); };
    TurnRunResult result;
    QString reply;
    auto stream = request.llm->chatStream(std::move(llmRequest));
    auto it = co_await stream.begin();
    if (!proceed()) co_return result;
    while (it != stream.end()) {
        if (!(*it).ok()) {
            // The stream's last element: shown in the reply's place, never kept as the reply.
            result.failure = (*it).failure();
            reply = result.failure->userText;
            if (request.streamed) request.streamed(reply);
            break;
        }
        // Replaces rather than appends, as each element holds the whole text so far: "Hel" then
        // "Hello" ends as "Hello".
        reply = **it;
        if (request.streamed) request.streamed(reply);
        co_await ++it;
        if (!proceed()) co_return result;
    }
    result.finished = true;
    result.text = reply;
    if (usage->reported) result.reported = TurnTokens::of(*usage);
    // A failed reply counts no reply tokens of its own.
    result.routingTokens = result.reported ? *result.reported
                                           : TurnTokens{approxPromptTokens(request.prompt, request.history),
                                                        result.failure ? 0 : approxTokens(reply.size())};
    co_return result;
}

QCoro::Task<TurnRunResult> runWholeReplyTurn(TurnRunRequest request) {
    LlmRequest llmRequest{.messages = request.history,
                          .modelId = request.modelId,
                          .systemPrompt = request.prompt.joined(),
                          .maxOutputTokens = request.maxOutputTokens};
    TurnRunResult result;
    const Result<QString> answered = co_await request.llm->chat(std::move(llmRequest));
    if (request.proceed && !request.proceed()) co_return result;
    result.finished = true;
    if (answered) {
        result.text = *answered;
    } else {
        result.failure = answered.failure();
        result.text = result.failure->userText;
    }
    // No usage is asked for on this path, so `reported` stays empty and these counts are
    // estimates. On failure `text` holds the failure's sentence, not model output, hence 0 reply
    // tokens.
    result.routingTokens = TurnTokens{approxPromptTokens(request.prompt, request.history),
                                      result.failure ? 0 : approxTokens(result.text.size())};
    co_return result;
}

} // namespace

QCoro::Task<TurnRunResult> runChatTurn(TurnRunRequest request) {
    // Tools win when `wholeReply` is set too. Just the chosen branch is evaluated, so the request
    // is moved once.
    auto run = request.useTools     ? runToolTurn(std::move(request))
               : request.wholeReply ? runWholeReplyTurn(std::move(request))
                                    : runStreamedTurn(std::move(request));
    co_return co_await std::move(run);
}

} // namespace corvanell
