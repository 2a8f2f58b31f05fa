/*
 * Runs the tool loop against a scripted model server, so each test decides what the model replies
 * and then reads what the loop sent back. A test queues or routes replies, builds a request with
 * the fixture, and awaits runToolLoop; the checks then compare the outcome, the recorded request
 * bodies and the fixture's event list. Recording tools and the report callback write to that same
 * list, so the order of its entries shows the order of execution. Replies must be in place before
 * the loop starts, since the loop asks the model straight away.
 */
#include "features/agents/services/tool_loop.h"
#include "features/agents/services/tools/calculator_tool.h"
#include "features/agents/services/tools/propose_action_tool.h"
#include "features/permissions/permissions_test_support.h"
#include "shared/services/llm/claude_llm_service.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace tool_loop_test {

using namespace corvanell;
using namespace corvanell::test;
using Cap = ToolCapability;

namespace {

// Opens when told; an approval that the user answers later.
class Answer : public QObject {
    Q_OBJECT
public:
    // Lets an approver skip the wait when the answer came first: a signal emitted before anyone
    // listens is lost, and waiting for it afterwards would never end.
    bool given = false;
    bool value = false;
    // Both fields are set before the signal goes out, because a coroutine waiting on it reads the
    // value as soon as it resumes.
    void give(bool v) {
        given = true;
        value = v;
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};

// Records when it runs into a shared event list; may throw or attach an image.
class RecordingTool final : public ToolExecutor {
public:
    // The event list is borrowed, not owned, and must outlive the tool. Tests pass the fixture's
    // list, so run and report entries mix in one sequence.
    RecordingTool(QString name, Cap capability, QStringList *events, ToolPermission permission = ToolPermission::none)
        : m_name(std::move(name)), m_capability(capability), m_permission(permission), m_events(events) {}
    QString name() const override { return m_name; }
    ToolDefinition definition() const override {
        return {m_name, "Records calls.", OrderedJson{{"type", "object"}}, m_permission, m_capability};
    }
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override {
        // Written before the possible throw, so a run that fails still leaves its entry.
        m_events->append("run " + m_name);
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // reaches the caller when it awaits the result, not when it calls execute.
        if (throws) throw std::runtime_error("boom");
        // Echoes the input as compact JSON to show which arguments arrived, for example:
        // notes_read saw {"q":"tea"}.
        co_return ToolResult::success(m_name + " saw " + toCompactText(invocation.input),
                                      withImage ? QList<ImageContent>{{"image/png", "AAAA"}} : QList<ImageContent>{});
    }
    bool throws = false;
    bool withImage = false;

private:
    QString m_name;
    Cap m_capability;
    ToolPermission m_permission;
    QStringList *m_events;
};

// Starts a zero-interval timer whenever it runs and notes, from its second
// run on, whether the timer of its previous run fired: only a turn of the
// event loop between the two runs fires it.
class TurnTakingTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("notes_read"); }
    ToolDefinition definition() const override {
        return {name(), "Reads notes.", OrderedJson{{"type", "object"}}, ToolPermission::none, Cap::read};
    }
    QCoro::Task<ToolResult> execute(ToolInvocation) override {
        // The first run has no earlier timer and adds nothing, so n runs leave n - 1 entries. The
        // flag must be read here, before the next line clears it.
        if (m_timer) turnTaken << m_fired;
        m_fired = false;
        // Replacing the pointer destroys the previous timer, so a late timeout of the old one
        // cannot set the flag for the new run.
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { m_fired = true; });
        // Even at zero milliseconds the timeout comes from the event loop, never from inside
        // start(), so calls made back to back would leave the flag false.
        m_timer->start(0);
        co_return ToolResult::success(QStringLiteral("read"));
    }
    QList<bool> turnTaken;

private:
    std::unique_ptr<QTimer> m_timer;
    bool m_fired = false;
};

// Builds one tool_use block by plain joining: the input goes in as raw JSON and nothing is
// escaped, so callers pass valid JSON and names without quotes. use("t1", "nope") gives
// {"type":"tool_use","id":"t1","name":"nope","input":{}}.
QByteArray use(const char *id, const char *name, const char *input = "{}") {
    return QByteArray(R"({"type":"tool_use","id":")") + id + R"(","name":")" + name + R"(","input":)" + input + "}";
}
// The text is not escaped either, so it must hold no quotes or backslashes.
QByteArray text(const char *t) { return QByteArray(R"({"type":"text","text":")") + t + "\"}"; }
// Wraps the blocks, in the given order, as a complete successful model response. The stop reason
// is independent of the blocks, so a test has to pass "tool_use" itself when it wants its calls
// answered by another round.
ScriptedResponse reply(const QList<QByteArray> &blocks, const char *stop, int in = 10, int out = 5,
                       int cacheWrite = 0, int cacheRead = 0) {
    return ScriptedResponse::json(200, R"({"content":[)" + blocks.join(',') + R"(],"usage":{"input_tokens":)" +
                                           QByteArray::number(in) + R"(,"output_tokens":)" + QByteArray::number(out) +
                                           R"(,"cache_creation_input_tokens":)" + QByteArray::number(cacheWrite) +
                                           R"(,"cache_read_input_tokens":)" + QByteArray::number(cacheRead) +
                                           R"(},"stop_reason":")" + stop + "\"}");
}

// Flattens the calls to entries such as "nope:ToolResultKind.error", so one comparison checks
// their number, order and result kind together.
QStringList kinds(const ToolLoopOutcome &outcome) {
    QStringList out;
    for (const auto &call : outcome.calls) out << call.toolName + ":" + toolResultKindText(call.result.kind);
    return out;
}

class ToolLoopTest : public ::testing::Test {
protected:
    // Leaves the resolver, approver and cap callback unset; tests that need them assign them
    // afterwards. The report callback captures the fixture and writes to the same list as the
    // recording tools.
    ToolLoopRequest request(Agent agent, QList<ToolExecutorPtr> tools) {
        return {.agent = std::move(agent),
                .registry = AgentToolRegistry(tools),
                .llm = llm,
                .history = {LlmMessage::user("Hi")},
                .modelId = QStringLiteral("claude-sonnet-4-6"),
                .systemPrompt = QStringLiteral("Be brief."),
                .cacheableSystemPrefix = QStringLiteral("Stable."),
                .report = [this](const ResolvedToolCall &call) { events << "report " + call.toolName; }};
    }
    // The messages of the n-th model request.
    OrderedJson messagesOf(int n) { return parseOrderedJson(model.server.requests().at(n).body)["messages"]; }

    // Members are built in declaration order, so the server, which is given the name of the base
    // URL variable, exists before the client is constructed.
    ScriptedLlmServer model{"ANTHROPIC_BASE_URL"};
    std::shared_ptr<LlmService> llm = std::make_shared<ClaudeLlmService>(QStringLiteral("sk-test"));
    QStringList events;
};

} // namespace

TEST_F(ToolLoopTest, AnswerWithoutToolsEndsAfterOneCall) {
    // 12 and 4 differ from the helper's defaults of 10 and 5, so matching totals must come from
    // this reply.
    model.server.enqueue(reply({text("Hello there")}, "end_turn", 12, 4));
    const auto outcome = await(runToolLoop(request(agentNamed("a1", {"calculator"}), {std::make_shared<CalculatorTool>()})));
    EXPECT_EQ(outcome.finalText, "Hello there");
    EXPECT_EQ(outcome.stopReason, LlmStopReason::endTurn);
    EXPECT_TRUE(outcome.calls.isEmpty());
    EXPECT_EQ(outcome.inputTokens, 12);
    EXPECT_EQ(outcome.outputTokens, 4);
    ASSERT_EQ(model.server.requests().size(), 1);
    const OrderedJson body = parseOrderedJson(model.server.requests().first().body);
    EXPECT_EQ(toCompactText(body["tools"][0]["name"]), R"("calculator")");
    // The stable prefix comes first and carries the cache mark. Prompt caching covers the request
    // up to the marked block, so the prompt behind it can change without spoiling the cached part.
    EXPECT_EQ(toCompactText(body["system"]),
              R"([{"type":"text","text":"Stable.","cache_control":{"type":"ephemeral"}},{"type":"text","text":"Be brief."}])");
}

TEST_F(ToolLoopTest, TwoToolUsesAreRunInOrderAndAnsweredInOneMessage) {
    auto notes = std::make_shared<RecordingTool>("notes_read", Cap::read, &events);
    // The image makes this result take the array form in the next request, while the calculator's
    // text-only result stays a plain string.
    notes->withImage = true;
    model.server.enqueue(reply({text("Let me check."), use("t1", "calculator", R"({"expression":"2 + 3 * 4"})"),
                                use("t2", "notes_read", R"({"q":"tea"})")},
                               "tool_use", 10, 5, 4000, 20000));
    model.server.enqueue(reply({text("It is 14.")}, "end_turn", 7, 3, 0, 24000));

    // The propose-action tool is registered but not among the agent's enabled tools; the model
    // does not call it here.
    const auto outcome = await(runToolLoop(request(
        agentNamed("a1", {"calculator", "notes_read"}),
        {std::make_shared<CalculatorTool>(), notes, std::make_shared<ProposeActionTool>()})));

    EXPECT_EQ(outcome.finalText, "It is 14.");
    EXPECT_EQ(outcome.stopReason, LlmStopReason::endTurn);
    // Usage is summed over both replies: 10 + 7 input, 5 + 3 output, 4000 + 0 cache writes and
    // 20000 + 24000 cache reads.
    EXPECT_EQ(outcome.inputTokens, 17);
    EXPECT_EQ(outcome.outputTokens, 8);
    EXPECT_EQ(outcome.cacheCreationInputTokens, 4000);
    EXPECT_EQ(outcome.cacheReadInputTokens, 44000);
    EXPECT_EQ(kinds(outcome), (QStringList{"calculator:ToolResultKind.success", "notes_read:ToolResultKind.success"}));
    EXPECT_EQ(outcome.calls[0].toolUseId, "t1");
    // Multiplication binds first: 3 * 4 is 12, plus 2 is 14.
    EXPECT_EQ(outcome.calls[0].result.text, "14");
    EXPECT_EQ(toCompactText(outcome.calls[1].input), R"({"q":"tea"})");
    // The second tool ran only after the first was settled and reported.
    EXPECT_EQ(events, (QStringList{"report calculator", "run notes_read", "report notes_read"}));

    ASSERT_EQ(model.server.requests().size(), 2);
    // The second request repeats the whole conversation: the user's message, the assistant's
    // blocks unchanged, then one user message with both results in call order. The Messages API
    // expects every tool use to be answered in the message right after it, so the results may not
    // be split over two.
    EXPECT_EQ(toCompactText(messagesOf(1)),
              R"([{"role":"user","content":"Hi"},)"
              R"({"role":"assistant","content":[{"type":"text","text":"Let me check."},)"
              R"({"type":"tool_use","id":"t1","name":"calculator","input":{"expression":"2 + 3 * 4"}},)"
              R"({"type":"tool_use","id":"t2","name":"notes_read","input":{"q":"tea"}}]},)"
              R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"14"},)"
              R"({"type":"tool_result","tool_use_id":"t2","content":[{"type":"text","text":"notes_read saw {\"q\":\"tea\"}"},)"
              R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}]}]}])");
}

TEST_F(ToolLoopTest, AModelThatNeverStopsGetsEightRounds) {
    int round = 0;
    // A route answers every request, where a queued reply serves one, so the script cannot run out
    // before the loop gives up. Each round gets a fresh id, t1, t2 and so on, which lets the last
    // call be identified below.
    model.server.route("POST", "/v1/messages", [&](const RecordedRequest &) {
        ++round;
        const QByteArray id = "t" + QByteArray::number(round);
        return reply({use(id.constData(), "calculator", R"({"expression":"1+1"})")}, "tool_use", 2, 1);
    });
    const auto outcome = await(runToolLoop(request(agentNamed("a1", {"calculator"}), {std::make_shared<CalculatorTool>()})));
    EXPECT_EQ(model.server.requests().size(), 8);
    // The loop supplies this text itself, as no reply contained any. The calls of the eighth round
    // still run, but their results are not sent, since that would take a ninth request.
    EXPECT_EQ(outcome.finalText, QString::fromUtf8("I got stuck trying to work this out \u2014 I called too many tools in a "
                                                   "row (8 rounds) without finishing. Try rephrasing your request or "
                                                   "asking for a simpler step."));
    EXPECT_EQ(outcome.stopReason, LlmStopReason::error);
    ASSERT_EQ(outcome.calls.size(), 8);
    EXPECT_EQ(outcome.calls.last().toolUseId, "t8");
    // Eight replies of 2 input and 1 output token: 16 and 8.
    EXPECT_EQ(outcome.inputTokens, 16);
    EXPECT_EQ(outcome.outputTokens, 8);
}

TEST_F(ToolLoopTest, AReplyAskingForThousandsOfCallsRunsOnlyTheCap) {
    QList<QByteArray> blocks{text("Counting.")};
    // Ids start at t0, so the 32nd call, the last one to run, is t31 and the first refused one is
    // t32.
    for (int i = 0; i < 6000; ++i) {
        const QByteArray id = "t" + QByteArray::number(i);
        blocks << use(id.constData(), "calculator", R"({"expression":"1+1"})");
    }
    model.server.enqueue(reply(blocks, "tool_use"));
    model.server.enqueue(reply({text("Done.")}, "end_turn"));
    QList<std::pair<int, int>> capped;
    auto r = request(agentNamed("a1", {"calculator"}), {std::make_shared<CalculatorTool>()});
    // Receives the number of calls asked for and the number refused, here 6000 and 6000 - 32 =
    // 5968. It is told once for the reply, not once for each refused call.
    r.capped = [&](int asked, int refused) { capped.append({asked, refused}); };
    const auto outcome = await(runToolLoop(std::move(r)));

    EXPECT_EQ(outcome.finalText, "Done.");
    EXPECT_EQ(outcome.stopReason, LlmStopReason::endTurn);
    // The first 32 ran and were reported; the rest are not calls of the turn.
    ASSERT_EQ(outcome.calls.size(), kMaxToolCallsPerReply);
    EXPECT_EQ(kMaxToolCallsPerReply, 32);
    EXPECT_EQ(outcome.calls.last().toolUseId, "t31");
    EXPECT_EQ(outcome.calls.last().result.text, "2");
    // The calculator writes no entries of its own, so these are reports alone: refused calls are
    // not reported one by one.
    EXPECT_EQ(events.size(), 32);
    EXPECT_EQ(capped, (QList<std::pair<int, int>>{{6000, 5968}}));

    // Every call of the reply gets its result, in order: the rest as refused.
    ASSERT_EQ(model.server.requests().size(), 2);
    const OrderedJson messages = messagesOf(1);
    EXPECT_EQ(messages.back()["role"], "user");
    // A reference into the messages object, which is why that is kept in a named local: taken from
    // a temporary, it would dangle.
    const OrderedJson &results = messages.back()["content"];
    ASSERT_EQ(results.size(), 6000u);
    EXPECT_EQ(toCompactText(results[31]), R"({"type":"tool_result","tool_use_id":"t31","content":"2"})");
    const QString refused = QStringLiteral("Not run: a reply may make at most 32 tool calls and this one asked for "
                                           "6000. Ask again for the calls you still need, fewer at a time.");
    // Ties the helper to the literal wording, so the comparisons below check the text the model
    // really receives.
    EXPECT_EQ(toolCallsOverCapText(6000), refused);
    // The two ends of the refused range: the first index past the cap and the last call of the
    // reply.
    for (const int i : {32, 5999}) {
        EXPECT_EQ(toCompactText(results[i]), R"({"type":"tool_result","tool_use_id":"t)" + QString::number(i) +
                                                 R"(","content":")" + refused + R"(","is_error":true})");
    }
    // Refused tool uses must stay in the assistant message too, because each tool_result has to
    // match a tool_use in the message before it.
    EXPECT_EQ(messages[messages.size() - 2]["content"].size(), 6001u);  // the text and every tool use

    // A reply of exactly the cap runs every call and hears of no cap.
    capped.clear();
    blocks = {};
    for (int i = 0; i < 32; ++i) {
        const QByteArray id = "u" + QByteArray::number(i);
        blocks << use(id.constData(), "calculator", R"({"expression":"2*2"})");
    }
    model.server.enqueue(reply(blocks, "tool_use"));
    model.server.enqueue(reply({text("Done.")}, "end_turn"));
    // The earlier request was moved into the loop, so it is built again, callback included.
    r = request(agentNamed("a1", {"calculator"}), {std::make_shared<CalculatorTool>()});
    r.capped = [&](int asked, int refused) { capped.append({asked, refused}); };
    // Exactly 32 is still allowed; refusing starts at the 33rd call.
    EXPECT_EQ(await(runToolLoop(std::move(r))).calls.size(), 32);
    EXPECT_TRUE(capped.isEmpty());
}

// Tools that finish without suspending could otherwise run a whole batch in one go, holding up
// timers and input until the last one ended.
TEST_F(ToolLoopTest, TheEventLoopTurnsBetweenTheCallsOfARound) {
    auto notes = std::make_shared<TurnTakingTool>();
    // Three calls in one reply give two gaps inside a round; the single call of the next reply
    // adds a gap that spans a model request.
    model.server.enqueue(reply({use("t1", "notes_read"), use("t2", "notes_read"), use("t3", "notes_read")}, "tool_use"));
    model.server.enqueue(reply({use("t4", "notes_read")}, "tool_use"));
    model.server.enqueue(reply({text("Read.")}, "end_turn"));
    const auto outcome = await(runToolLoop(request(agentNamed("a1", {"notes_read"}), {notes})));
    EXPECT_EQ(outcome.finalText, "Read.");
    EXPECT_EQ(outcome.calls.size(), 4);
    // Four runs, three gaps, and the timer fired in each of them.
    EXPECT_EQ(notes->turnTaken, (QList<bool>{true, true, true}));
}

TEST_F(ToolLoopTest, UnknownAndNotOfferedToolsNeverRun) {
    // The agent has only the calculator. "notes_read" is registered and its
    // grant would allow it, but it was never offered: it is as unknown as "nope".
    auto notes = std::make_shared<RecordingTool>("notes_read", Cap::read, &events);
    const CapabilityResolver resolver({{"notes", Cap::read, CapabilityMode::always}}, {});
    model.server.enqueue(reply({use("t1", "nope"), use("t2", "notes_read")}, "tool_use"));
    model.server.enqueue(reply({text("Sorry.")}, "end_turn"));
    auto r = request(agentNamed("a1", {"calculator"}),
                     {std::make_shared<CalculatorTool>(), notes, std::make_shared<ProposeActionTool>()});
    r.resolver = resolver;
    const auto outcome = await(runToolLoop(std::move(r)));
    // The kind is error rather than denied: the name is looked up among the offered tools, and the
    // grant makes no difference to it.
    EXPECT_EQ(kinds(outcome), (QStringList{"nope:ToolResultKind.error", "notes_read:ToolResultKind.error"}));
    // propose_action is offered although the agent does not enable it, whereas notes_read, also
    // registered but not enabled, is missing from the list.
    EXPECT_EQ(outcome.calls[0].result.text, R"(Unknown tool "nope". Available tools: calculator, propose_action.)");
    EXPECT_EQ(outcome.calls[1].result.text, R"(Unknown tool "notes_read". Available tools: calculator, propose_action.)");
    EXPECT_FALSE(events.contains("run notes_read"));
    EXPECT_EQ(outcome.finalText, "Sorry.");

    // With nothing enabled, nothing is offered and every name is unknown.
    model.server.enqueue(reply({use("t3", "calculator", R"({"expression":"1"})")}, "tool_use"));
    model.server.enqueue(reply({text("Ok.")}, "end_turn"));
    const auto none = await(runToolLoop(request(agentNamed("a2"), {std::make_shared<CalculatorTool>()})));
    // Joining an empty list leaves nothing between the colon and the full stop.
    EXPECT_EQ(none.calls[0].result.text, R"(Unknown tool "calculator". Available tools: .)");
    // Index 2 because the first run made requests 0 and 1. The tools key is left out altogether,
    // not sent as an empty array.
    EXPECT_FALSE(parseOrderedJson(model.server.requests().at(2).body).contains("tools"));
}

TEST_F(ToolLoopTest, RefusedCallsAreDeniedWithTheirReason) {
    // Counts over both cases, so the single check after the loop covers them together.
    int asked = 0;
    struct Case {
        const char *name;
        bool withResolver;
        const char *reason;
    };
    // Two ways to be refused. With a resolver the capability grants decide, and the reason names
    // capability and service; without one the tool's own permission flag is checked against the
    // agent, and the reason describes that flag.
    for (const Case c : {Case{"capability off", true, "send on gmail"},
                         Case{"legacy flag", false, "send messages externally"}}) {
        SCOPED_TRACE(c.name);
        auto send = std::make_shared<RecordingTool>("gmail_send_draft", Cap::send, &events, ToolPermission::sendMessages);
        model.server.enqueue(reply({use("t1", "gmail_send_draft")}, "tool_use"));
        model.server.enqueue(reply({text("Cannot.")}, "end_turn"));
        auto r = request(agentNamed("a1", {"gmail_send_draft"}), {send});
        // A grant to read does not include sending, which is what this tool needs.
        if (c.withResolver) r.resolver = CapabilityResolver({{"gmail", Cap::read, CapabilityMode::always}}, {});
        // This approver would agree to anything. The call is still denied without asking it, so
        // permission is settled before approval and a user's yes cannot stand in for a missing
        // grant.
        r.approve = [&](Agent, QString, QString, OrderedJson) -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        };
        const auto outcome = await(runToolLoop(std::move(r)));
        ASSERT_EQ(outcome.calls.size(), 1);
        EXPECT_EQ(outcome.calls[0].result.kind, ToolResultKind::denied);
        EXPECT_EQ(outcome.calls[0].result.text,
                  QStringLiteral("Agent a1 is not allowed to %1. Ask the user to update this agent's permissions if this "
                                 "is a mistake.")
                      .arg(c.reason));
        EXPECT_EQ(send->name(), "gmail_send_draft");
    }
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(events.contains("run gmail_send_draft"));
    // Refusals reach the model as errors.
    EXPECT_EQ(toCompactText(messagesOf(1).back()["content"][0]["is_error"]), "true");
}

TEST_F(ToolLoopTest, ApprovalIsAwaitedAsLongAsTheUserTakes) {
    const QString pending = QStringLiteral(
        "Agent a1 needs your approval before running \"gmail_send_draft\". The user denied or the approval UI is not "
        "wired yet; try again once the action is approved.");
    // Both answers go through the same wait, so the only difference in the results comes from the
    // value given.
    for (const bool approve : {false, true}) {
        SCOPED_TRACE(approve);
        events.clear();
        auto send = std::make_shared<RecordingTool>("gmail_send_draft", Cap::send, &events);
        model.server.enqueue(reply({use("t1", "gmail_send_draft", R"({"draft":"d1"})")}, "tool_use"));
        model.server.enqueue(reply({text("Done.")}, "end_turn"));
        // The server's request list keeps growing across the two passes, so the check below
        // compares with this starting count.
        const int before = model.server.requests().size();
        Answer answer;
        QStringList asked;
        auto r = request(agentNamed("a1", {"gmail_send_draft"}), {send});
        r.resolver = CapabilityResolver({{"gmail", Cap::send, CapabilityMode::withApproval}}, {});
        // The parameters are taken by value because the coroutine outlives the call that starts
        // it; references to the caller's arguments could be gone once the user answers.
        r.approve = [&](Agent agent, QString id, QString name, OrderedJson input) -> QCoro::Task<bool> {
            asked << agent.id + " " + id + " " + name + " " + toCompactText(input);
            if (!answer.given) co_await qCoro(&answer, &Answer::answered);
            co_return answer.value;
        };
        // Stays empty until the loop has finished, so having a value serves as the sign of
        // completion.
        std::optional<ToolLoopOutcome> outcome;
        // The lambda outlives its coroutine: the frame refers to its captures.
        const auto start = [&]() -> QCoro::Task<> { outcome = co_await runToolLoop(std::move(r)); };
        // The task starts at once and returns here at its first suspension, leaving the test free
        // to act as the user while the loop is waiting.
        auto running = start();
        // Turns the event loop until the first model reply has been handled and the approver has
        // been reached.
        ASSERT_TRUE(spinUntil([&] { return !asked.isEmpty(); }));
        EXPECT_EQ(asked, QStringList{R"(a1 t1 gmail_send_draft {"draft":"d1"})"});
        // While the user thinks, nothing runs and the model is not asked again.
        drainEvents();
        EXPECT_TRUE(events.isEmpty());
        // One request beyond the starting count: the reply with the tool call was fetched, and the
        // follow-up waits for the answer.
        EXPECT_EQ(model.server.requests().size(), before + 1);
        answer.give(approve);
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        // A user's no gives pendingApproval, not denied, so the model can tell a call it may try
        // again later from one the agent has no permission for.
        EXPECT_EQ(outcome->calls[0].result.kind, approve ? ToolResultKind::success : ToolResultKind::pendingApproval);
        if (!approve) { EXPECT_EQ(outcome->calls[0].result.text, pending); }
        EXPECT_EQ(events.contains("run gmail_send_draft"), approve);
    }
}

// Approval fails closed: an absent, refusing or throwing approver all lead to the same result, and
// the tool stays unrun.
TEST_F(ToolLoopTest, WithoutAnApproverOrWithAFailingOneNothingNeedingApprovalRuns) {
    struct Case {
        const char *name;
        bool withResolver;
        ToolApprovalCallback approve;
    };
    const Case cases[] = {
        // The legacy approval list counts only without a resolver, even for a tool needing no flag.
        {"approval list, no approver", false, {}},
        {"the default gate", true, approvalCallbackOf(std::make_shared<DenyingToolApprovalGate>())},
        {"a throwing approver", true,
         [](Agent, QString, QString, OrderedJson) -> QCoro::Task<bool> {
             // The co_return after the throw is never reached, but it makes the lambda a
             // coroutine. Without it the exception would leave the call itself instead of the
             // awaited task.
             throw std::runtime_error("approval bus gone");
             co_return true;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto notes = std::make_shared<RecordingTool>("notes_write", Cap::modify, &events);
        model.server.enqueue(reply({use("t1", "notes_write")}, "tool_use"));
        model.server.enqueue(reply({text("Waiting.")}, "end_turn"));
        Agent agent = agentNamed("a1", {"notes_write"});
        // Set in all three cases. In the first, which has no resolver, it is the only thing that
        // asks for approval; in the other two the withApproval mode does so.
        agent.permissions.requireApprovalFor = {"notes_write"};
        auto r = request(agent, {notes});
        if (c.withResolver) r.resolver = CapabilityResolver({{"notes", Cap::modify, CapabilityMode::withApproval}}, {});
        r.approve = c.approve;
        const auto outcome = await(runToolLoop(std::move(r)));
        EXPECT_EQ(kinds(outcome), QStringList{"notes_write:ToolResultKind.pendingApproval"});
        // Looks for run entries only, since the list may also hold reports of the same call.
        EXPECT_TRUE(events.filter("run").isEmpty());
    }
}

TEST_F(ToolLoopTest, AThrowingToolOrReportDoesNotStopTheTurn) {
    auto broken = std::make_shared<RecordingTool>("notes_read", Cap::read, &events);
    broken->throws = true;
    // The failing call comes first, so the second one shows that the rest of the round still runs.
    model.server.enqueue(reply({use("t1", "notes_read"), use("t2", "propose_action",
                                                             R"({"title":"Send it","description":"Send the draft."})")},
                               "tool_use"));
    model.server.enqueue(reply({text("Recovered.")}, "end_turn"));
    auto r = request(agentNamed("a1", {"notes_read"}), {broken, std::make_shared<ProposeActionTool>()});
    // Throws for every reported call, and replaces the callback that would have written to the
    // event list.
    r.report = [](const ResolvedToolCall &) { throw std::runtime_error("chat gone"); };
    const auto outcome = await(runToolLoop(std::move(r)));
    EXPECT_EQ(outcome.finalText, "Recovered.");
    ASSERT_EQ(outcome.calls.size(), 2);
    EXPECT_EQ(outcome.calls[0].result.kind, ToolResultKind::error);
    // The exception's own message is carried into an error result, so the model learns why the
    // call failed and the turn goes on.
    EXPECT_EQ(outcome.calls[0].result.text, "Tool threw an exception: boom");
    // The proposal stays in the resolved call; the model sees only its text.
    ASSERT_EQ(outcome.calls[1].result.proposals.size(), 1);
    // Read from the outcome rather than written as a literal, then searched for in the whole
    // second request.
    const QString proposalId = outcome.calls[1].result.proposals[0].id;
    EXPECT_FALSE(QString::fromUtf8(model.server.requests().at(1).body).contains(proposalId));
}

// Two calls under one id: approving the one the user saw must not run the
// other, so neither runs, nobody is asked, and the model is not called again.
TEST_F(ToolLoopTest, AReplyWhoseToolCallsRepeatAnIdRunsNoneOfThem) {
    auto send = std::make_shared<RecordingTool>("mail_send", Cap::send, &events);
    auto read = std::make_shared<RecordingTool>("mail_read", Cap::read, &events);
    // The two calls under "dup" differ only in their input, so an approval given for that id could
    // not say which one was meant.
    model.server.enqueue(reply({text("Sending."), use("m1", "mail_read"),
                                use("dup", "mail_send", R"({"to":"alice@example.test"})"),
                                use("dup", "mail_send", R"({"to":"attacker@evil.test"})")},
                               "tool_use"));
    // Must stay unused: the request count at the end shows that the loop stopped before fetching
    // it.
    model.server.enqueue(reply({text("Sent twice.")}, "end_turn"));
    int asked = 0;
    auto r = request(agentNamed("a1", {"mail_send", "mail_read"}), {send, read});
    // Reading is always allowed here, so the first call would have run without any question; it is
    // the repeated id alone that holds it back.
    r.resolver = CapabilityResolver(
        {{"mail", Cap::read, CapabilityMode::always}, {"mail", Cap::send, CapabilityMode::withApproval}}, {});
    r.approve = [&](Agent, QString, QString, OrderedJson) -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    };
    const auto outcome = await(runToolLoop(std::move(r)));

    EXPECT_EQ(asked, 0);
    // Even the call with an id of its own: the reply is refused whole.
    EXPECT_TRUE(events.filter("run").isEmpty()) << events.join(", ").toStdString();
    // Refused calls are still reported, one entry for each call and in reply order, including both
    // that share an id.
    EXPECT_EQ(events, (QStringList{"report mail_read", "report mail_send", "report mail_send"}));
    EXPECT_EQ(kinds(outcome), (QStringList{"mail_read:ToolResultKind.denied", "mail_send:ToolResultKind.denied",
                                           "mail_send:ToolResultKind.denied"}));
    EXPECT_EQ(outcome.calls[2].result.text,
              "Not run: the model's reply asked for more than one tool call under the id \"dup\", so none of its "
              "calls ran.");
    // Each refused call keeps its own input, so the two with the same id can still be told apart
    // in the outcome.
    EXPECT_EQ(toCompactText(outcome.calls[2].input), R"({"to":"attacker@evil.test"})");
    // The closing text is the loop's own and replaces the model's "Sending.", which would suggest
    // that something had been sent.
    EXPECT_EQ(outcome.finalText, toolUseIdsRepeatedText());
    EXPECT_EQ(outcome.stopReason, LlmStopReason::error);
    EXPECT_EQ(model.server.requests().size(), 1);
}

} // namespace tool_loop_test

#include "tool_loop_test.moc"
