/*
 * Checks that replies with extreme nesting or huge numbers are refused or clamped, whichever
 * service sent them. Bodies are built as text around `nestedArrays` and given to the decoder, the
 * reply parsers and the error reader, then to whole services through a scripted server. The writer
 * and the conversion to Qt's JSON are tested with a value nested in memory, which no parser has
 * limited. Token counts go through both reply formats.
 */
#include "llm_test_support.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/openai_chat_format.h"
#include "shared/services/llm/openai_provider.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <limits>

namespace reply_limits_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// `depth` arrays nested around a number.
QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + "1" + QByteArray(depth, ']'); }

const AppLogger openAiLog("OpenAI");

// Nesting depths as the whole body counts them (the outer object is one).
struct DepthCase {
    int depth;
    bool accepted;
};
// The limit itself is allowed and one level more is not. The last depth is far beyond what a
// recursive walk can be relied on to survive, so it must be refused before one starts.
const DepthCase kDepthCases[] = {{100, true}, {kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}};

} // namespace

TEST(ReplyNesting, EveryReplyPathRefusesTooDeepJsonAndNeverCrashes) {
    for (const DepthCase &c : kDepthCases) {
        // Each text below takes its own wrapping off the depth, so that the total is exact: 4
        // levels for the reply (object, content array, block, input), 2 for the error and 1 for
        // the arguments. Depth 100 thus means 96, 98 and 99 arrays.
        SCOPED_TRACE(c.depth);
        // A non-streamed reply.
        const QByteArray reply = R"({"content":[{"type":"tool_use","id":"t","name":"n","input":{"a":)" +
                                 nestedArrays(c.depth - 4) + "}}]}";
        if (c.accepted) {
            const LlmResponse parsed = parseClaudeResponse(decodeReplyBody(reply));
            ASSERT_EQ(parsed.blocks.size(), 1);
            EXPECT_TRUE(std::get<ToolUseBlock>(parsed.blocks[0]).input.contains("a"));
        } else {
            // The refusal comes from decoding, before the reply parser sees anything.
            EXPECT_THROW(decodeReplyBody(reply), std::runtime_error);
        }

        // An error reply: the service's message, or none at all.
        const QByteArray error = R"({"error":{"message":)" + nestedArrays(c.depth - 2) + "}}";
        EXPECT_EQ(serviceErrorMessage(error).has_value(), c.accepted);

        // A model's tool-call arguments, JSON text inside a shallow body.
        OrderedJson body = OrderedJson::parse(
            R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"f","arguments":""}}]}}]})");
        const QByteArray args = R"({"a":)" + nestedArrays(c.depth - 1) + "}";
        // Stored as a string, the arguments add no nesting to the body. Only the second parse, of
        // the string itself, can meet the limit.
        body["choices"][0]["message"]["tool_calls"][0]["function"]["arguments"] = args.toStdString();
        LogCapture logs;
        const LlmResponse parsed = parseOpenAiResponse(body, openAiLog);
        ASSERT_EQ(parsed.blocks.size(), 1);
        const OrderedJson &input = std::get<ToolUseBlock>(parsed.blocks[0]).input;
        // The call is kept either way; refused arguments only leave its input without "a", and a
        // warning is logged.
        EXPECT_EQ(input.contains("a"), c.accepted);
        EXPECT_EQ(logs.containsPart(QStringLiteral("Tool args not JSON")), !c.accepted);
        if (c.accepted) {
            // Written back out (the next request carries it) without trouble.
            EXPECT_EQ(toCompactText(input).size(), args.size());
        }
    }
}

TEST(ReplyNesting, ServicesAnswerTooDeepRepliesWithTheirUsualFailureTexts) {
    const QByteArray deep = R"({"content":)" + nestedArrays(100000) + "}";
    {
        ScriptedLlmServer s("ANTHROPIC_BASE_URL");
        // Answers are used in the order queued: the success status with a deep body first, then
        // the rejection.
        s.server.enqueue(ScriptedResponse::json(200, deep));
        s.server.enqueue(ScriptedResponse::json(400, R"({"error":{"message":)" + nestedArrays(100000) + "}}"));
        ClaudeLlmService service(QStringLiteral("k"));
        const LlmResponse ok = await(service.complete({.messages = hello(), .systemPrompt = QStringLiteral("S")}));
        EXPECT_EQ(ok.text(), QString::fromUtf8(kCouldNotReachBrain));
        EXPECT_EQ(ok.stopReason, LlmStopReason::error);
        const LlmResponse rejected = await(service.complete({.messages = hello(), .systemPrompt = QStringLiteral("S")}));
        // The error body is too deep to read, so a stock phrase stands where the service's message
        // would be.
        EXPECT_EQ(rejected.text(), QStringLiteral("Anthropic rejected the request: bad input"));
    }
    {
        ScriptedLlmServer s("OPENAI_BASE_URL");
        s.server.enqueue(ScriptedResponse::json(200, deep));
        OpenAIProvider provider(QStringLiteral("k"));
        const LlmResponse ok = await(provider.complete({.messages = hello(), .systemPrompt = QStringLiteral("S")}));
        EXPECT_EQ(ok.text(), QString::fromUtf8(kCouldNotReachBrain));
        EXPECT_EQ(ok.stopReason, LlmStopReason::error);
    }
}

TEST(ReplyNesting, WriterAndConversionsStopAtTheirDepth) {
    // Built in code rather than parsed: still never written recursively without bound.
    OrderedJson deep = 1;
    // Each pass wraps the value in one more array, 5000 levels in the end. Moving it avoids
    // copying all the inner levels every time.
    for (int i = 0; i < 5000; ++i) deep = OrderedJson::array({std::move(deep)});
    EXPECT_THROW(toCompactText(deep), std::runtime_error);
    EXPECT_THROW(toQJson(deep), std::runtime_error);
    EXPECT_THROW(parseOrderedJson(nestedArrays(kMaxJsonDepth + 1)), std::runtime_error);
    EXPECT_NO_THROW(parseOrderedJson(nestedArrays(kMaxJsonDepth)));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(jsonDepthWithin(R"(["[[[[\"[[[["])", 1));
    // The text need not be complete JSON: two opening brackets already exceed a limit of 1, though
    // neither is closed.
    EXPECT_FALSE(jsonDepthWithin("[[", 1));
}

TEST(ReplyNumbers, TokenCountsAreClampedNeverWrapped) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        const char *value;
        qint64 expected;
    };
    // The second value is the largest unsigned 64-bit number and would wrap to -1; the third is
    // one above the signed maximum and would wrap to the minimum. Fractions are cut off, so 12.9
    // gives 12.
    const Case cases[] = {
        {"1e300", kMax}, {"18446744073709551615", kMax}, {"9223372036854775808", kMax},
        {"12", 12},      {"12.9", 12},                   {"-1e300", std::numeric_limits<qint64>::min()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The value is inserted without quotes, so the JSON parser decides whether it is an
        // integer or a floating-point number, and both kinds must be clamped.
        const QByteArray claude = QByteArray(R"({"content":[],"usage":{"input_tokens":)") + c.value +
                                  R"(,"output_tokens":)" + c.value + "}}";
        const LlmResponse a = parseClaudeResponse(decodeReplyBody(claude));
        EXPECT_EQ(a.inputTokens, c.expected);
        EXPECT_EQ(a.outputTokens, c.expected);
        const QByteArray openAi = QByteArray(R"({"choices":[{"message":{"content":"x"}}],"usage":{"prompt_tokens":)") +
                                  c.value + R"(,"completion_tokens":)" + c.value + "}}";
        const LlmResponse b = parseOpenAiResponse(decodeReplyBody(openAi), openAiLog);
        EXPECT_EQ(b.inputTokens, c.expected);
        EXPECT_EQ(b.outputTokens, c.expected);
    }
}

} // namespace reply_limits_test
