/*
 * Checks retry timing and canned replies against a manual clock, whose recorded sleeps are
 * compared with the expected waits. The retry tests place the wrapper around either the Claude
 * service, fed from a queue of scripted HTTP replies, or a stub that throws a set number of times,
 * then compare calls made, sleeps and log lines. The mock tests send messages straight to the
 * canned service and look at text, tool blocks and stream elements. Replies must be queued, and
 * the log capture created, before the call they belong to; sleeps and requests add up over a whole
 * test.
 */
#include "llm_test_support.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/fallback_llm_service.h"
#include "shared/services/llm/mock_llm_service.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace retry_mock_test {

using namespace corvanell;
using namespace corvanell::test;
using namespace std::chrono_literals;

namespace {

// The raw literal ends inside an open quote, so `stop` lands between the quotes: "max_tokens"
// gives "stop_reason":"max_tokens"}. Nothing is escaped, so pass a plain word.
QByteArray okReply(const char *stop = "end_turn") {
    return QByteArray(R"({"content":[{"type":"text","text":"Fine"}],"stop_reason":")") + stop + "\"}";
}

// A wrapped service that throws: the hosted services never do.
class ThrowingService : public LlmService {
public:
    // Shared by chat and complete; tests set it back to 0 before a new scenario.
    int calls = 0;
    // Calls numbered 1 to throwTimes throw and later ones answer. With 1, the first call throws
    // and the second answers; 99 lies beyond any retry count used here.
    int throwTimes = 99;
    // The co_return makes this a coroutine, so the exception is kept in the task and comes out
    // where the task is awaited, not where chat is called.
    QCoro::Task<Result<QString>> chat(LlmRequest) override {
        if (++calls <= throwTimes) throw std::runtime_error("socket gone");
        co_return QStringLiteral("answer");
    }
    QCoro::Task<LlmResponse> complete(LlmRequest) override {
        if (++calls <= throwTimes) throw std::runtime_error("socket gone");
        co_return LlmResponse::failure("x");
    }
    // Neither counts nor throws, so a stream can be read whatever the two counters hold.
    LlmStream chatStream(LlmRequest) override {
        Result<QString> element = QStringLiteral("streamed");  // named: GCC 12 destroys a co_yield temporary twice
        co_yield element;
    }
    bool supportsNativePdf() const override { return true; }
};

// What a task threw ("" when it did not); QCoro::waitFor would not pass it on.
template <class T>
QCoro::Task<QString> thrownBy(QCoro::Task<T> task) {
    // The await has to sit inside the try, because that is where the task rethrows. Its result is
    // dropped; only the exception text matters.
    try {
        (void)co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Filtering on level and tag keeps the "Retrying in" info lines and other services' warnings out
// of the counts.
QStringList warnings(const LogCapture &logs) {
    QStringList out;
    for (const auto &l : logs.lines())
        if (l.startsWith("[WARN] [Fallback]")) out << l;
    return out;
}

} // namespace

TEST(FallbackLlmServiceTest, RetriesErrorRepliesWithBackoff) {
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    ManualClock clock;
    FallbackLlmService service(std::make_shared<ClaudeLlmService>("k"), clock);
    LogCapture logs;

    // Each attempt takes one reply from the queue: the 500 feeds attempt 1, the 200 feeds attempt
    // 2, hence two requests and a single wait.
    s.server.enqueue(ScriptedResponse::json(500, "{}"));
    s.server.enqueue(ScriptedResponse::json(200, okReply()));
    EXPECT_EQ(await(service.complete({.messages = hello(), .systemPrompt = "S"})).text(), "Fine");
    EXPECT_EQ(s.server.requests().size(), 2);
    EXPECT_EQ(clock.sleeps(), (QList<std::chrono::milliseconds>{1000ms}));
    EXPECT_EQ(warnings(logs), QStringList{"[WARN] [Fallback] complete attempt 1 returned error stop: Anthropic's "
                                          "servers are having a rough time. Try again in a minute."});
    EXPECT_TRUE(logs.contains("[INFO] [Fallback] Retrying in 1s..."));

    // Three failures: three calls, waits of 1 s and 2 s, the last reply unchanged.
    logs.clear();
    for (int i = 0; i < 3; ++i) s.server.enqueue(ScriptedResponse::json(429, "{}"));
    const LlmResponse last = await(service.complete({.messages = hello(), .systemPrompt = "S"}));
    // Requests and sleeps carry on from the first part: 2 + 3 = 5 requests, and the old 1 s wait
    // stays in front of the new 1 s and 2 s.
    EXPECT_EQ(s.server.requests().size(), 5);
    EXPECT_EQ(clock.sleeps(), (QList<std::chrono::milliseconds>{1000ms, 1000ms, 2000ms}));
    EXPECT_EQ(last.text(), "I'm being rate-limited by Anthropic. Give it a moment and try again.");
    EXPECT_EQ(last.stopReason, LlmStopReason::error);
    // Three failures but two warnings: the third error reply is handed back to the caller without
    // one.
    EXPECT_EQ(warnings(logs).size(), 2);

    // Max tokens and unknown stops are answers, not failures.
    for (const char *stop : {"max_tokens", "pause_turn"}) {
        s.server.enqueue(ScriptedResponse::json(200, okReply(stop)));
        await(service.complete({.messages = hello(), .systemPrompt = "S"}));
    }
    // One request for each of the two stops, 5 + 2 = 7, with the sleeps still at 3, shows that
    // neither was retried.
    EXPECT_EQ(s.server.requests().size(), 7);
    EXPECT_EQ(clock.sleeps().size(), 3);
    EXPECT_TRUE(service.supportsNativePdf());
}

TEST(FallbackLlmServiceTest, LongFailureTextIsCutInTheWarningOnly) {
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    ManualClock clock;
    FallbackLlmService service(std::make_shared<ClaudeLlmService>("k"), clock);
    const QString message(150, QLatin1Char('m'));
    s.server.enqueue(ScriptedResponse::json(400, R"({"error":{"message":")" + message.toUtf8() + "\"}}"));
    s.server.enqueue(ScriptedResponse::json(200, okReply()));
    LogCapture logs;
    await(service.complete({.messages = hello(), .systemPrompt = "S"}));
    // The prefix is 32 characters long, so a cut at 100 leaves 68 of the 150 m's in the warning.
    const QString full = "Anthropic rejected the request: " + message;
    EXPECT_EQ(warnings(logs).value(0), "[WARN] [Fallback] complete attempt 1 returned error stop: " + full.left(100));
}

TEST(FallbackLlmServiceTest, RethrowsOnlyAfterTheThirdThrow) {
    ManualClock clock;
    // The test keeps its own pointer so that it can read and reset the counters while the wrapper
    // holds the service.
    auto inner = std::make_shared<ThrowingService>();
    FallbackLlmService service(inner, clock);
    LogCapture logs;
    EXPECT_EQ(await(thrownBy(service.complete({.messages = hello(), .systemPrompt = "S"}))), "socket gone");
    EXPECT_EQ(inner->calls, 3);
    // Waits fall between attempts, so three throws give two of them and nothing follows the last.
    EXPECT_EQ(clock.sleeps(), (QList<std::chrono::milliseconds>{1000ms, 2000ms}));
    // Unlike a third error reply, a third throw is logged before it reaches the caller.
    EXPECT_TRUE(logs.contains("[WARN] [Fallback] complete attempt 3 threw: socket gone"));

    // Without the reset the next call would be number 4, past throwTimes = 1, and would answer at
    // once with no failure to retry.
    inner->calls = 0;
    inner->throwTimes = 1;
    EXPECT_EQ(await(service.chat({.messages = hello(), .systemPrompt = "S"})).valueOr("failed"), "answer");
    EXPECT_TRUE(logs.contains("[WARN] [Fallback] chat attempt 1 failed: socket gone"));
    inner->calls = 0;
    // Exactly as many throws as attempts: a fourth attempt would return "answer", so this fixes
    // the limit at three for chat too.
    inner->throwTimes = 3;
    EXPECT_EQ(await(thrownBy(service.chat({.messages = hello(), .systemPrompt = "S"}))), "socket gone");
    EXPECT_EQ(collect(service.chatStream({.messages = hello(), .systemPrompt = "S"})), QStringList{"streamed"});
}

TEST(MockLlmServiceTest, CannedRepliesByKeyword) {
    ManualClock clock;
    MockLlmService mock(clock, 7);
    const QString greeting = "Hey there! I'm here and ready to help. What would you like to work on today?";
    const QString fallback = "Got it! I'll keep that in mind. Is there anything else you'd like to set up or discuss?";
    // Row order matters: table[5], the calendar row, is used again below. The arithmetic row gets
    // the fallback because chat is given no tools here.
    const QList<QPair<QString, QString>> table{
        {"Which way?", greeting},  // "which" holds "hi"
        {"HELLO", greeting},
        {"What's your name", "I'd love to have a name! What would you like to call me? Pick something that fits my role."},
        {"Draft a script", "Writing is my specialty! I can help with YouTube scripts, social media captions, emails, blog posts, and more. What should I draft first?"},
        {"check my gmail", "I can help manage your emails — drafting replies, summarising threads, and flagging important messages. Want to connect your Gmail?"},
        {"my calendar", "I'll keep your schedule organised! I can check for conflicts, suggest meeting times, and send you daily briefings."},
        {"Can you assist? help", "I'm your personal AI assistant. I can help with writing, scheduling, email, research, and more. Just tell me what you need!"},
        {"what is 12*3?", fallback},
    };
    for (const auto &[text, reply] : table)
        EXPECT_EQ(await(mock.chat({.messages = {LlmMessage::user(text)}, .systemPrompt = "S"})).valueOr("failed"), reply)
            << text.toStdString();
    EXPECT_EQ(clock.sleeps().size(), table.size());
    // Each chat sleeps once, for a time from 500 to 1499 ms inclusive.
    for (const auto d : clock.sleeps()) {
        EXPECT_GE(d.count(), 500);
        EXPECT_LE(d.count(), 1499);
    }
    // The last non-empty user text counts; with none, the last message; with no messages, "".
    LlmMessage results = LlmMessage::user("");
    // This user message has empty text, so the search goes back to "my calendar". The "hello"
    // inside the tool result must not count, or the greeting would come back.
    results.toolResults.append({"t", "hello", false, {}});
    EXPECT_EQ(await(mock.chat({.messages = {LlmMessage::user("my calendar"), LlmMessage::assistant("ok"), results},
                               .systemPrompt = "S"}))
                  .valueOr("failed"),
              table[5].second);
    EXPECT_EQ(await(mock.chat({.messages = {LlmMessage::assistant("hi")}, .systemPrompt = "S"})).valueOr("failed"),
              greeting);
    const LlmResponse empty = await(mock.complete({.systemPrompt = "S"}));
    EXPECT_EQ(empty.text(), fallback);
    EXPECT_EQ(empty.stopReason, LlmStopReason::endTurn);
    EXPECT_FALSE(mock.supportsNativePdf());
}

TEST(MockLlmServiceTest, ToolUses) {
    ManualClock clock;
    MockLlmService mock(clock);
    // The calculator stands last, so choosing it below cannot come from taking the first tool
    // offered.
    const QList<ToolDefinition> tools{{"web_search", "", OrderedJson::object()},
                                      {"memory_remember", "", OrderedJson::object()},
                                      {"calculator", "", OrderedJson::object()}};
    const LlmResponse calc =
        await(mock.complete({.messages = {LlmMessage::user("What is 12*3?")}, .systemPrompt = "S", .tools = tools}));
    ASSERT_EQ(calc.blocks.size(), 2);
    EXPECT_EQ(calc.text(), "I'll use calculator for that.");
    const auto &use = std::get<ToolUseBlock>(calc.blocks[1]);
    EXPECT_EQ(use.name, "calculator");
    // The input is a fixed expression; the 12*3 from the message is not carried over.
    EXPECT_EQ(toCompactText(use.input), R"({"expression":"2 + 2"})");
    EXPECT_TRUE(use.id.startsWith("mock_tool_"));
    bool ok = false;
    // "mock_tool_" has 10 characters, so mid(10) is the rest of the id. The conversion clears ok
    // if that rest is empty or not a number.
    use.id.mid(10).toULongLong(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(calc.stopReason, LlmStopReason::toolUse);
    EXPECT_EQ(calc.providerId, "");

    // The capitals show that the keyword matches in any case while the stored content keeps the
    // text as typed.
    const QString typed = "Please REMEMBER that I prefer tea";
    const LlmResponse remember =
        await(mock.complete({.messages = {LlmMessage::user(typed)}, .systemPrompt = "S", .tools = tools}));
    EXPECT_EQ(std::get<ToolUseBlock>(remember.blocks[1]).input, (OrderedJson{{"content", typed.toStdString()}}));

    // "calc" without a calculator tool falls through to the memory rule, then to a canned reply.
    const QList<ToolDefinition> memoryOnly{{"memory_save", "", OrderedJson::object()}};
    EXPECT_FALSE(
        await(mock.complete({.messages = {LlmMessage::user("calc 1+1")}, .systemPrompt = "S", .tools = memoryOnly}))
            .hasToolUse());
    EXPECT_TRUE(
        await(mock.complete(
                  {.messages = {LlmMessage::user("calc and memorise")}, .systemPrompt = "S", .tools = memoryOnly}))
            .hasToolUse());
}

TEST(MockLlmServiceTest, StreamsWordByWord) {
    ManualClock clock;
    MockLlmService mock(clock);
    // The same "help" text is turned into a reply directly, giving the reference that the stream
    // is measured against.
    const QString reply = MockLlmService::generateResponse("help");
    const QStringList elements =
        collect(mock.chatStream({.messages = {LlmMessage::user("help")}, .systemPrompt = "S"}));
    // Elements grow by one word each and hold the text so far, so the first is one word and the
    // last is the whole reply. There is one sleep of 30 to 99 ms per word.
    const QStringList words = reply.split(' ');
    ASSERT_EQ(elements.size(), words.size());
    EXPECT_EQ(elements.first(), words.first());
    EXPECT_EQ(elements.last(), reply);
    ASSERT_EQ(clock.sleeps().size(), words.size());
    for (const auto d : clock.sleeps()) {
        EXPECT_GE(d.count(), 30);
        EXPECT_LE(d.count(), 99);
    }
}

} // namespace retry_mock_test
