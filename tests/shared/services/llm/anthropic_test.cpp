#include "llm_test_support.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/claude_provider.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace anthropic_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

const char *kGoldenAnthropicBody =
    R"({"model":"claude-haiku-4-5-20251001","max_tokens":1000,)"
    R"("system":[{"type":"text","text":"Stable rules.","cache_control":{"type":"ephemeral"}},{"type":"text","text":"You are Ada."}],)"
    R"("messages":[{"role":"user","content":[)"
    R"({"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"JVBERi0x"},"title":"report.pdf"},)"
    R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0K"}},)"
    R"({"type":"text","text":"Look at these"}]},)"
    R"({"role":"assistant","content":[{"type":"text","text":"Let me check."},)"
    R"({"type":"tool_use","id":"tu_1","name":"calc_eval","input":{"expression":"2+2","precise":true}},)"
    R"({"type":"tool_use","id":"tu_2","name":"browser_screenshot","input":{"url":"https://example.com"}}]},)"
    R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_1","content":"4"},)"
    R"({"type":"tool_result","tool_use_id":"tu_2","content":[{"type":"text","text":"shot"},)"
    R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}],"is_error":true}]},)"
    R"({"role":"user","content":"Thanks\nMore"}],)"
    R"("tools":[{"name":"calc_eval","description":"Evaluates arithmetic.","input_schema":{"type":"object","properties":{"expression":{"type":"string"}}}},)"
    R"({"name":"browser_screenshot","description":"Takes a screenshot.","input_schema":{"type":"object"},"cache_control":{"type":"ephemeral"}}]})";

const char *kOkReply =
    R"({"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Hi "},)"
    R"({"type":"tool_use","id":"t1","name":"calc_eval","input":{"b":1,"a":2}},{"type":"text","text":"there"},)"
    R"({"type":"mystery"}],"usage":{"input_tokens":12,"output_tokens":7},"stop_reason":"tool_use"})";

} // namespace

TEST(AnthropicClientTest, GoldenRequestHeadersAndParsedReply) {
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    s.server.enqueue(ScriptedResponse::json(200, kOkReply));
    ClaudeLlmService service(QStringLiteral("sk-ant-secret"));
    test::LogCapture logs;
    const LlmResponse reply = await(service.complete({.messages = goldenConversation(),
                                                      .modelId = QStringLiteral("claude-haiku-3.5"),
                                                      .systemPrompt = QStringLiteral("You are Ada."),
                                                      .tools = goldenTools(),
                                                      .cacheableSystemPrefix = QStringLiteral("Stable rules."),
                                                      .maxOutputTokens = 1000}));
    ASSERT_EQ(s.server.requests().size(), 1);
    const RecordedRequest &req = s.server.requests().first();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/v1/messages");
    EXPECT_EQ(QString::fromUtf8(req.body), QString::fromUtf8(kGoldenAnthropicBody));
    EXPECT_EQ(req.header("x-api-key"), "sk-ant-secret");
    EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(req.header("anthropic-beta"), "prompt-caching-2024-07-31");

    ASSERT_EQ(reply.blocks.size(), 4);
    EXPECT_TRUE(std::holds_alternative<ThinkingBlock>(reply.blocks[0]));
    const auto &use = std::get<ToolUseBlock>(reply.blocks[2]);
    EXPECT_EQ(use.id, "t1");
    EXPECT_EQ(toCompactText(use.input), R"({"b":1,"a":2})");  // member order kept
    EXPECT_EQ(reply.text(), "Hi there");
    EXPECT_TRUE(reply.hasToolUse());
    EXPECT_EQ(reply.stopReason, LlmStopReason::toolUse);
    EXPECT_EQ(reply.inputTokens, 12);
    EXPECT_EQ(reply.outputTokens, 7);
    EXPECT_EQ(reply.providerId, "");
    for (const auto &e : logs.entries()) EXPECT_FALSE(e.line.contains("sk-ant-secret"));
}

TEST(AnthropicClientTest, MessageMergingAndSystemBlocks) {
    // A leading assistant turn gets the conversation-start marker.
    EXPECT_EQ(toCompactText(toAnthropicMessages({LlmMessage::assistant("Hi"), LlmMessage::user("Hello")})),
              R"J([{"role":"user","content":"(conversation start)"},{"role":"assistant","content":"Hi"},{"role":"user","content":"Hello"}])J");
    // A structured message with empty content has no text block; a plain one never merges into it.
    LlmMessage results = LlmMessage::user(QString());
    results.toolResults.append({"t", "", false, {{"image/png", "AA"}}});
    EXPECT_EQ(toCompactText(toAnthropicMessages({results, LlmMessage::user("after")})),
              R"([{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":"AA"}}]}]},{"role":"user","content":"after"}])");

    // Without a prefix (or with an empty one) the whole prompt is cached, even when empty.
    for (const std::optional<QString> &prefix : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const OrderedJson body =
            claudeCompleteBody({.messages = hello(), .systemPrompt = QString(), .cacheableSystemPrefix = prefix});
        EXPECT_EQ(toCompactText(body["system"]), R"([{"type":"text","text":"","cache_control":{"type":"ephemeral"}}])");
        EXPECT_EQ(body["max_tokens"], 4096);
        EXPECT_FALSE(body.contains("tools"));
    }
    // A prefix with an empty prompt: the prefix block alone.
    EXPECT_EQ(
        toCompactText(claudeCompleteBody(
            {.messages = hello(), .systemPrompt = QString(), .cacheableSystemPrefix = QStringLiteral("P")})["system"]),
        R"([{"type":"text","text":"P","cache_control":{"type":"ephemeral"}}])");
    // Three tools: only the last carries the cache mark.
    auto tools = goldenTools();
    tools.append(goldenTools().first());
    const OrderedJson body = claudeCompleteBody({.messages = hello(), .systemPrompt = "S", .tools = tools});
    EXPECT_FALSE(body["tools"][0].contains("cache_control"));
    EXPECT_FALSE(body["tools"][1].contains("cache_control"));
    EXPECT_TRUE(body["tools"][2].contains("cache_control"));
}

TEST(AnthropicClientTest, ModelAliases) {
    const QList<QPair<std::optional<QString>, QString>> cases{
        {std::nullopt, "claude-sonnet-4-6"},         {QString("gpt-5.4"), "claude-sonnet-4-6"},
        {QString("claude-3-opus"), "claude-sonnet-4-6"}, {QString("claude-sonnet-4"), "claude-sonnet-4-6"},
        {QString("claude-opus-4"), "claude-opus-4-7"},     {QString("claude-haiku-4-5"), "claude-haiku-4-5-20251001"},
    };
    for (const auto &[given, sent] : cases) EXPECT_EQ(resolveClaudeModel(given), sent);
}

TEST(AnthropicClientTest, ParsingEdgeCases) {
    const LlmResponse absent = parseClaudeResponse(std::nullopt);
    EXPECT_EQ(absent.stopReason, LlmStopReason::error);
    EXPECT_EQ(absent.text(), "");
    const LlmResponse noContent = parseClaudeResponse(OrderedJson::parse(R"({"stop_reason":"end_turn"})"));
    EXPECT_TRUE(noContent.blocks.isEmpty());
    EXPECT_EQ(noContent.stopReason, LlmStopReason::endTurn);
    EXPECT_EQ(parseClaudeResponse(OrderedJson::parse(R"({"stop_reason":"pause_turn"})")).stopReason,
              LlmStopReason::unknown);
    const LlmResponse odd = parseClaudeResponse(OrderedJson::parse(
        R"({"content":[{"type":"text","text":5},{"type":"tool_use","id":"x","name":"n","input":[1]},7],"usage":3})"));
    ASSERT_EQ(odd.blocks.size(), 1);
    EXPECT_EQ(toCompactText(std::get<ToolUseBlock>(odd.blocks[0]).input), "{}");
    EXPECT_EQ(odd.inputTokens, 0);
}

// Failure texts per status, for a whole reply and for a stream.
TEST(AnthropicClientTest, FailureTexts) {
    const QByteArray errorBody = R"({"type":"error","error":{"type":"x","message":"boom"}})";
    struct Case {
        int status;
        QString complete;
        QString stream;
        FailureKind kind;
    };
    using K = FailureKind;
    const QString brain = "Something went wrong talking to my brain: ";
    const QList<Case> cases{
        {400, "Anthropic rejected the request: boom", "Anthropic rejected the request: bad input", K::rejected},
        {401, "That API key doesn't look right to me. Open Settings → AI Provider and double-check what you pasted.", {},
         K::auth},
        {402, brain + "boom", {}, K::rejected},
        {403, "Access denied by Anthropic. Your API key might be scoped differently or the account could be suspended.", {},
         K::auth},
        {404, brain + "boom", {}, K::rejected},
        {429, "I'm being rate-limited by Anthropic. Give it a moment and try again.", {}, K::rateLimited},
        {500, "Anthropic's servers are having a rough time. Try again in a minute.", {}, K::unavailable},
        {503, "Anthropic's servers are having a rough time. Try again in a minute.", {}, K::unavailable},
    };
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    ClaudeProvider provider(QStringLiteral("k"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        s.server.enqueue(ScriptedResponse::json(c.status, errorBody));
        const LlmResponse reply = await(provider.complete({.messages = hello(), .systemPrompt = "S"}));
        EXPECT_EQ(reply.text(), c.complete);
        EXPECT_EQ(reply.stopReason, LlmStopReason::error);
        EXPECT_EQ(reply.providerId, "anthropic");
        EXPECT_EQ(reply.inputTokens, 0);
        EXPECT_EQ(reply.asFailure(), (Failure{c.kind, c.complete, QStringLiteral("HTTP %1").arg(c.status)}));
        s.server.enqueue(ScriptedResponse::json(c.status, errorBody));
        const QStringList elements = collect(provider.chatStream({.messages = hello(), .systemPrompt = "S"}));
        if (c.status == 402 || c.status == 404) {
            // The streamed error body is not read: the client's own message stands in.
            ASSERT_EQ(elements.size(), 1);
            EXPECT_TRUE(elements[0].startsWith(failedWith(brain))) << elements[0].toStdString();
            EXPECT_FALSE(elements[0].contains("boom"));
        } else {
            EXPECT_EQ(elements, QStringList{failedWith(c.stream.isEmpty() ? c.complete : c.stream)});
        }
    }

    // A malformed success body.
    test::LogCapture logs;
    s.server.enqueue(ScriptedResponse::json(200, "{not json"));
    const LlmResponse malformed = await(provider.complete({.messages = hello(), .systemPrompt = "S"}));
    EXPECT_EQ(malformed.text(), "Sorry — I couldn't reach my brain just now. Please try again.");
    EXPECT_EQ(malformed.failureKind, FailureKind::invalidReply);
    EXPECT_TRUE(logs.contains("[ERROR] [Claude] complete failed with unexpected error"));
    // An empty success body: an error reply with the empty text.
    s.server.enqueue(ScriptedResponse::json(200, ""));
    const LlmResponse empty = await(provider.complete({.messages = hello(), .systemPrompt = "S"}));
    EXPECT_EQ(empty.stopReason, LlmStopReason::error);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.failureKind, FailureKind::invalidReply);
}

TEST(AnthropicClientTest, UnreachableAndStalledService) {
    const QString cantReach = "I can't reach Anthropic — check your internet connection.";
    {
        EnvVar env("ANTHROPIC_BASE_URL", refusedBaseUrl());
        ClaudeLlmService service("k");
        const Result<QString> refused = await(service.chat({.messages = hello(), .systemPrompt = "S"}));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.failure().userText, cantReach);
        EXPECT_EQ(refused.failure().kind, FailureKind::network);
        EXPECT_EQ(collect(service.chatStream({.messages = hello(), .systemPrompt = "S"})), QStringList{failedWith(cantReach)});
    }
    // A service that never answers is given up after the inactivity limit.
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    ScriptedResponse stall;
    stall.stall = true;
    s.server.route("POST", "/v1/messages", stall);
    ClaudeLlmService service("k", std::make_shared<LlmHttpClient>(LlmHttpClient::Options{std::chrono::milliseconds(200)}));
    const LlmResponse reply = await(service.complete({.messages = hello(), .systemPrompt = "S"}));
    EXPECT_EQ(reply.text(), cantReach);
    EXPECT_EQ(reply.stopReason, LlmStopReason::error);
    EXPECT_EQ(reply.asFailure(), (Failure{FailureKind::timeout, cantReach, reply.failureDetail}));
    EXPECT_EQ(collect(service.chatStream({.messages = hello(), .systemPrompt = "S"})), QStringList{failedWith(cantReach)});
}

TEST(ClaudeProviderTest, LiveModelList) {
    ScriptedLlmServer s("ANTHROPIC_BASE_URL");
    s.server.route("GET", "/v1/models",
                   ScriptedResponse::json(200, R"({"data":[{"id":"claude-x","display_name":"Claude X"},{"id":""},)"
                                               R"({"id":5},"text",{"id":"claude-y","display_name":""}]})"));
    ClaudeProvider provider("key-1");
    const QList<AvailableModel> models = await(provider.fetchAvailableModels());
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0], (AvailableModel{"claude-x", "Claude X", "Anthropic", 200000, 0, 0, ""}));
    EXPECT_EQ(models[1].displayName, "claude-y");
    const RecordedRequest &req = s.server.requests().first();
    EXPECT_EQ(req.header("x-api-key"), "key-1");
    EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
    EXPECT_TRUE(req.header("anthropic-beta").isEmpty());
    EXPECT_EQ(req.target, "/v1/models");

    test::LogCapture logs;
    s.server.route("GET", "/v1/models", ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
    EXPECT_TRUE(await(provider.fetchAvailableModels()).isEmpty());
    EXPECT_EQ(logs.entries().size(), 1u);
    EXPECT_TRUE(logs.lines().value(0).startsWith("[WARN] [Claude.Provider] fetchAvailableModels failed: "));

    EXPECT_EQ(provider.availableModels().size(), 3);
    EXPECT_TRUE(provider.supportsNativePdf());
    EXPECT_EQ(provider.id(), "anthropic");
}

} // namespace anthropic_test
