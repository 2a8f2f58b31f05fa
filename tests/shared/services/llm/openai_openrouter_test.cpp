/*
 * Runs the OpenAI and OpenRouter services against a local scripted server and compares what they
 * send and what they make of the answers. Each server test first points the provider's base URL
 * variable at the server, then queues or routes an answer, awaits a call, and reads the recorded
 * request. The two providers share one expected request body, which differs only in the model
 * name, and one table of failure texts. The mapping and parsing helpers are also called directly,
 * without a server.
 */
#include "llm_test_support.h"
#include "shared/services/llm/openai_chat_format.h"
#include "shared/services/llm/openai_provider.h"
#include "shared/services/llm/openrouter_provider.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace openai_openrouter_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The exact body expected for `goldenConversation` and `goldenTools`, compared as text, so key
// order and spacing count too. The PDF of the first message, the error flag of the second tool
// result and its image have no place in it. The message that holds the tool results has empty
// text, so it yields one "tool" message per result and no user message of its own. Tool arguments
// travel as JSON text inside a string, hence the doubled escaping.
QString goldenOpenAiBody(const QString &model) {
    return QStringLiteral(
               R"({"model":"%1","messages":[{"role":"system","content":"Stable rules.\nYou are Ada."},)"
               R"({"role":"user","content":[{"type":"text","text":"Look at these"},)"
               R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0K"}}]},)"
               R"({"role":"assistant","content":"Let me check.","tool_calls":[)"
               R"({"id":"tu_1","type":"function","function":{"name":"calc_eval","arguments":"{\"expression\":\"2+2\",\"precise\":true}"}},)"
               R"({"id":"tu_2","type":"function","function":{"name":"browser_screenshot","arguments":"{\"url\":\"https://example.com\"}"}}]},)"
               R"({"role":"tool","tool_call_id":"tu_1","content":"4"},{"role":"tool","tool_call_id":"tu_2","content":"shot"},)"
               R"({"role":"user","content":"Thanks"},{"role":"user","content":"More"}],"max_tokens":1000,"stream":false,)"
               R"("tools":[{"type":"function","function":{"name":"calc_eval","description":"Evaluates arithmetic.","parameters":{"type":"object","properties":{"expression":{"type":"string"}}}}},)"
               R"({"type":"function","function":{"name":"browser_screenshot","description":"Takes a screenshot.","parameters":{"type":"object"}}}],"tool_choice":"auto"})")
        .arg(model);
}

// Five tool calls, of which three survive. c1 has its keys out of alphabetical order to show that
// order is kept, c2 has arguments that are not JSON, and c3 has valid JSON that is not an object.
// The last two are dropped: one has a number as its id, the other has no function name. The token
// count 4.0 checks that a number written with a fraction is still read.
const QByteArray kToolReply =
    R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[)"
    R"({"id":"c1","type":"function","function":{"name":"calc_eval","arguments":"{\"z\":1,\"a\":2}"}},)"
    R"({"id":"c2","type":"function","function":{"name":"bad_args","arguments":"{oops"}},)"
    R"({"id":"c3","type":"function","function":{"name":"list_args","arguments":"[1,2]"}},)"
    R"({"id":5,"function":{"name":"skipped"}},{"id":"c4","function":{}}]},"finish_reason":"tool_calls"}],)"
    R"("usage":{"prompt_tokens":30,"completion_tokens":4.0}})";

} // namespace

TEST(OpenAIProviderTest, GoldenRequestAndToolCallReply) {
    ScriptedLlmServer s("OPENAI_BASE_URL");
    s.server.enqueue(ScriptedResponse::json(200, kToolReply));
    OpenAIProvider provider("sk-openai");
    // Must exist before the call, since the warning about c2 is logged while the reply is parsed.
    test::LogCapture logs;
    const LlmResponse reply = await(provider.complete({.messages = goldenConversation(),
                                                       .modelId = QStringLiteral("o3"),
                                                       .systemPrompt = QStringLiteral("You are Ada."),
                                                       .tools = goldenTools(),
                                                       .cacheableSystemPrefix = QStringLiteral("Stable rules."),
                                                       .maxOutputTokens = 1000}));
    const RecordedRequest &req = s.server.requests().first();
    EXPECT_EQ(req.path, "/v1/chat/completions");
    EXPECT_EQ(QString::fromUtf8(req.body), goldenOpenAiBody("o3"));
    EXPECT_EQ(req.header("Authorization"), "Bearer sk-openai");
    EXPECT_EQ(req.header("Content-Type"), "application/json");

    // The null content adds no text block, so only the three usable calls are here.
    ASSERT_EQ(reply.blocks.size(), 3);
    const auto &first = std::get<ToolUseBlock>(reply.blocks[0]);
    EXPECT_EQ(first.name, "calc_eval");
    EXPECT_EQ(toCompactText(first.input), R"({"z":1,"a":2})");
    // Unusable arguments do not lose the call: both the broken text and the array become an empty
    // object, so the call can still be answered under its id.
    EXPECT_EQ(toCompactText(std::get<ToolUseBlock>(reply.blocks[1]).input), "{}");
    EXPECT_EQ(toCompactText(std::get<ToolUseBlock>(reply.blocks[2]).input), "{}");
    EXPECT_EQ(reply.stopReason, LlmStopReason::toolUse);
    EXPECT_EQ(reply.inputTokens, 30);
    EXPECT_EQ(reply.outputTokens, 4);
    EXPECT_EQ(reply.providerId, "openai");
    // One warning, for the arguments that are not JSON; what the model wrote is not logged.
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [OpenAI] Tool args not JSON: (5 characters)"});
}

TEST(OpenAIProviderTest, MessageMappingAndSystemText) {
    LlmMessage asks = LlmMessage::assistant(QString());
    asks.role = "user";  // tool uses always go out as an assistant turn
    asks.toolUses.append(ToolUseBlock{"a", "t", OrderedJson::object()});
    EXPECT_EQ(toCompactText(toOpenAiMessages(asks)),
              R"([{"role":"assistant","content":null,"tool_calls":[{"id":"a","type":"function","function":{"name":"t","arguments":"{}"}}]}])");
    // Images go as parts after the text (none when the text is empty); documents are not sent.
    LlmMessage withImage = LlmMessage::user("see");
    // Two images with different types show that each part carries its own media type in the data
    // URL and that their order is kept.
    withImage.images.append(ImageContent{"image/png", "AA"});
    withImage.images.append(ImageContent{"image/jpeg", "/9j/"});
    withImage.documents.append(DocumentContent{"application/pdf", "JVBE", "a.pdf"});
    EXPECT_EQ(toCompactText(toOpenAiMessages(withImage)),
              R"([{"role":"user","content":[{"type":"text","text":"see"},)"
              R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AA"}},)"
              R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/"}}]}])");
    // With the text gone and one image left, the content is still a list of parts, not a plain
    // string.
    withImage.content.clear();
    withImage.images.removeLast();
    EXPECT_EQ(toCompactText(toOpenAiMessages(withImage)),
              R"([{"role":"user","content":[{"type":"image_url","image_url":{"url":"data:image/png;base64,AA"}}]}])");
    // Without images the content goes out as a plain string, so an attached document alone does
    // not switch the message to parts.
    LlmMessage onlyDocument = LlmMessage::user("read");
    onlyDocument.documents.append(DocumentContent{"application/pdf", "JVBE", "a.pdf"});
    EXPECT_EQ(toCompactText(toOpenAiMessages(onlyDocument)), R"([{"role":"user","content":"read"}])");

    // The first argument goes before the second, with a line break between them. An absent first
    // part leaves the second as it is, trailing space included, and an empty second part adds no
    // line break. A first part that is present but empty still brings the break, so "" and "S"
    // give "\nS".
    EXPECT_EQ(openAiSystemText(std::nullopt, "S "), "S ");
    EXPECT_EQ(openAiSystemText(QString("P"), ""), "P");
    EXPECT_EQ(openAiSystemText(QString(""), "S"), "\nS");
}

TEST(OpenAIProviderTest, ReplyParsingEdgeCases) {
    const AppLogger log("Test");
    // A reply with no choices still ends the turn normally and holds one empty text block, so
    // callers find a block to read. A missing body ends the same way.
    const LlmResponse empty = parseOpenAiResponse(OrderedJson::parse(R"({"choices":[]})"), log);
    EXPECT_EQ(empty.stopReason, LlmStopReason::endTurn);
    ASSERT_EQ(empty.blocks.size(), 1);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(parseOpenAiResponse(std::nullopt, log).stopReason, LlmStopReason::endTurn);
    // A finish reason with no mapping of its own becomes `unknown`, and the text that came with it
    // is kept.
    const LlmResponse filtered = parseOpenAiResponse(
        OrderedJson::parse(R"({"choices":[{"message":{"content":"x"},"finish_reason":"content_filter"}]})"), log);
    EXPECT_EQ(filtered.stopReason, LlmStopReason::unknown);
    EXPECT_EQ(filtered.text(), "x");
    EXPECT_EQ(parseOpenAiResponse(OrderedJson::parse(R"({"choices":[{"message":{},"finish_reason":"length"}]})"), log)
                  .stopReason,
              LlmStopReason::maxTokens);

    OpenAIProvider provider("k");
    // An id that belongs to another provider is replaced by the default, just as a missing one is,
    // while o3 goes through unchanged.
    EXPECT_EQ(provider.resolveModel(std::nullopt), "gpt-5.4");
    EXPECT_EQ(provider.resolveModel(QString("o3")), "o3");
    EXPECT_EQ(provider.resolveModel(QString("claude-sonnet-4-6")), "gpt-5.4");
    EXPECT_FALSE(provider.supportsNativePdf());
    EXPECT_TRUE(provider.availableModels().isEmpty());
}

TEST(OpenAIProviderTest, LiveModelList) {
    ScriptedLlmServer s("OPENAI_BASE_URL");
    // Chat models are picked by id without regard to case, so "O1" and "GPT-4.1" stay. The
    // embedding, image and moderation models and the empty id must go; "omni-moderation-latest"
    // shows that a leading "o" is not enough.
    s.server.route("GET", "/v1/models",
                   ScriptedResponse::json(200, R"({"data":[{"id":"gpt-4o"},{"id":"O1"},{"id":"o3-mini"},)"
                                               R"({"id":"text-embedding-3-small"},{"id":"dall-e-3"},)"
                                               R"({"id":"omni-moderation-latest"},{"id":"GPT-4.1"},{"id":""}]})"));
    OpenAIProvider provider("k");
    QStringList ids;
    for (const auto &m : await(provider.fetchAvailableModels())) {
        ids << m.id;
        EXPECT_EQ(m.provider, "OpenAI");
        EXPECT_EQ(m.displayName, m.id);
        EXPECT_EQ(m.contextWindow, 0);
    }
    // Ids keep the server's order and spelling. This line also proves the list is not empty, as
    // the checks inside the loop would pass without a single model.
    EXPECT_EQ(ids, (QStringList{"gpt-4o", "O1", "o3-mini", "GPT-4.1"}));
    EXPECT_EQ(s.server.requests().first().header("Authorization"), "Bearer k");
}

TEST(OpenRouterProviderTest, GoldenRequestModelMapAndHeaders) {
    ScriptedLlmServer s("OPENROUTER_BASE_URL");
    s.server.route("POST", "/api/v1/chat/completions",
                   ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})"));
    OpenRouterProvider provider("sk-or");
    {
        // Set after the provider was built, so the header can match only if the variable is read
        // when the request is made. The block ends its life before the next case sets another
        // value.
        EnvVar referer("OPENROUTER_REFERER", "https://example.test");
        const LlmResponse reply = await(provider.complete({.messages = goldenConversation(),
                                                           .modelId = QStringLiteral("gemini-3.1-pro"),
                                                           .systemPrompt = QStringLiteral("You are Ada."),
                                                           .tools = goldenTools(),
                                                           .cacheableSystemPrefix = QStringLiteral("Stable rules."),
                                                           .maxOutputTokens = 1000}));
        EXPECT_EQ(reply.text(), "ok");
        EXPECT_EQ(reply.stopReason, LlmStopReason::endTurn);
        EXPECT_EQ(reply.providerId, "openrouter");
    }
    const RecordedRequest &req = s.server.requests().first();
    // The same body as for OpenAI, apart from the model: the short id gets its vendor prefix, so
    // gemini-3.1-pro is sent as google/gemini-3.1-pro.
    EXPECT_EQ(QString::fromUtf8(req.body), goldenOpenAiBody("google/gemini-3.1-pro"));
    // The HTTP client may add headers of its own, so the recorded ones are filtered down to these
    // four before their order is compared.
    QList<QByteArray> names;  // ours, in the order sent
    const QList<QByteArray> expected{"Authorization", "Content-Type", "HTTP-Referer", "X-Title"};
    for (const auto &h : req.headers)
        if (expected.contains(h.first)) names << h.first;
    EXPECT_EQ(names, expected);
    EXPECT_EQ(req.header("Authorization"), "Bearer sk-or");
    EXPECT_EQ(req.header("HTTP-Referer"), "https://example.test");
    EXPECT_EQ(req.header("X-Title"), "Corvanell AI");

    {
        // An empty value counts as no value: the default referer must be sent, not an empty
        // header. The route set above answers this second request too.
        EnvVar empty("OPENROUTER_REFERER", "");
        (void)await(provider.chat(
            {.messages = hello(), .modelId = QStringLiteral("google/gemini-2.5-pro"), .systemPrompt = "S"}));
    }
    const RecordedRequest &second = s.server.requests().at(1);
    EXPECT_EQ(second.header("HTTP-Referer"), "https://corvanell.ai");
    // The requested id, google/gemini-2.5-pro, is not passed through, although it already has a
    // vendor prefix. It has no match, so the default model is sent.
    EXPECT_EQ(parseOrderedJson(second.body)["model"], "openai/gpt-5.4");

    // The prefix cannot be derived from the short id: mistral-large goes under "mistralai" and
    // llama-4-scout under "meta-llama". A Claude id and a missing id both fall back to the
    // default.
    const QList<QPair<std::optional<QString>, QString>> map{
        {QString("gpt-5.4"), "openai/gpt-5.4"},          {QString("gpt-4.1"), "openai/gpt-4.1"},
        {QString("gemini-3.1-flash"), "google/gemini-3.1-flash"}, {QString("deepseek-v3"), "deepseek/deepseek-v3"},
        {QString("mistral-large"), "mistralai/mistral-large"},    {QString("llama-4-scout"), "meta-llama/llama-4-scout"},
        {QString("claude-sonnet-4-6"), "openai/gpt-5.4"},         {std::nullopt, "openai/gpt-5.4"},
    };
    for (const auto &[given, sent] : map) EXPECT_EQ(provider.resolveModel(given), sent);
    EXPECT_EQ(provider.availableModels().size(), 7);
}

TEST(OpenRouterProviderTest, LiveModelListWithPrices) {
    ScriptedLlmServer s("OPENROUTER_BASE_URL");
    // Six entries, three of which are kept. The Claude model, the empty id and the bare number 42
    // are left out. The others vary one field at a time: prices as text or number, a price that is
    // not a number, pricing that is not an object, and a missing or empty name.
    s.server.route(
        "GET", "/api/v1/models",
        ScriptedResponse::json(
            200, R"({"data":[)"
                 R"({"id":"openai/gpt-5.4","name":"GPT 5.4","context_length":1000000.7,"pricing":{"prompt":"0.000003","completion":0.000015}},)"
                 R"({"id":"anthropic/claude-sonnet-4","name":"Claude"},)"
                 R"({"id":"Meta-Llama/Llama-4-Scout","pricing":{"prompt":0.000003,"completion":"n/a"}},)"
                 R"({"id":"google/gemini-2.5-pro","name":"","pricing":"free"},)"
                 R"({"id":""},42]})"));
    OpenRouterProvider provider("k");
    const QList<AvailableModel> models = await(provider.fetchAvailableModels());
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models[0].displayName, "GPT 5.4");
    // The fraction is cut off, not rounded: 1000000.7 would round to 1000001.
    EXPECT_EQ(models[0].contextWindow, 1000000);
    // The server gives prices per token and the model holds them per thousand, so 0.000003 becomes
    // 0.003. The text form and the number form must give the same result.
    EXPECT_DOUBLE_EQ(models[0].costPer1kInput, 0.003);
    EXPECT_DOUBLE_EQ(models[0].costPer1kOutput, 0.015);
    EXPECT_EQ(models[1].id, "Meta-Llama/Llama-4-Scout");
    // Used when the entry gives no context length.
    EXPECT_EQ(models[1].contextWindow, 128000);
    EXPECT_DOUBLE_EQ(models[1].costPer1kInput, 0.003);
    // A price that cannot be read counts as 0 and does not cost the model its place in the list.
    EXPECT_DOUBLE_EQ(models[1].costPer1kOutput, 0);
    EXPECT_EQ(models[2].displayName, "google/gemini-2.5-pro");
    EXPECT_EQ(models[2].costPer1kInput, 0);
    EXPECT_EQ(models[2].provider, "OpenRouter");
    EXPECT_EQ(s.server.requests().first().header("X-Title"), "Corvanell AI");

    test::LogCapture logs;
    // The new route takes over from the one above for the same path. Unlike a bad price, a context
    // length that is text makes the whole fetch fail: the caller gets an empty list, and the
    // reason is found only in the log.
    s.server.route("GET", "/api/v1/models",
                   ScriptedResponse::json(200, R"({"data":[{"id":"openai/gpt-4.1","context_length":"big"}]})"));
    EXPECT_TRUE(await(provider.fetchAvailableModels()).isEmpty());
    EXPECT_TRUE(logs.lines().value(0).startsWith("[WARN] [OpenRouter] fetchAvailableModels failed: "));
}

// Failure texts per status for both chat-completions providers.
TEST(ChatCompletionsFailureTest, TextsPerStatus) {
    // What differs between the two providers. `make` builds a service with given client options,
    // so a case can ask for a short timeout. `name` appears in the expected texts and log lines,
    // and in lower case it is the provider id.
    struct Provider {
        const char *env;
        std::function<std::unique_ptr<LlmService>(LlmHttpClient::Options)> make;
        QString name;
    };
    const QList<Provider> providers{
        {"OPENAI_BASE_URL", [](auto o) { return std::make_unique<OpenAIProvider>("k", o); }, "OpenAI"},
        {"OPENROUTER_BASE_URL", [](auto o) { return std::make_unique<OpenRouterProvider>("k", o); }, "OpenRouter"},
    };
    // The same body goes with every status, which shows that the service's own message reaches the
    // user only for 400.
    const QByteArray errorBody = R"({"error":{"message":"boom","code":1}})";
    for (const auto &p : providers) {
        SCOPED_TRACE(p.name.toStdString());
        const QString n = p.name;
        // The placeholder stays open here and is filled for each case, with a status number or
        // with a cause such as "Connection refused".
        const QString reach = "Couldn't reach " + n + " (%1). Check your internet connection.";
        using K = FailureKind;
        // Text and kind are checked apart because they do not follow each other: 403 reads like a
        // connection problem but has the kind `auth`. Status 402 has a text of its own only for
        // OpenRouter.
        const struct Case {
            int status;
            QString text;
            FailureKind kind;
        } cases[]{
            {400, n + " rejected the request: boom", K::rejected},
            {401, n == "OpenAI" ? "That OpenAI API key doesn't look right. Open Settings → AI Provider and double-check what you pasted."
                                : "That OpenRouter API key doesn't look right. Open Settings → AI Provider and double-check what you pasted.",
             K::auth},
            {402, n == "OpenAI" ? reach.arg(402)
                                : "Your OpenRouter account is out of credits. Top up at https://openrouter.ai before continuing.",
             K::rejected},
            {403, reach.arg(403), K::auth},
            {404, reach.arg(404), K::rejected},
            {429, n == "OpenAI" ? "OpenAI is rate-limiting me. Give it a moment and try again."
                                : "OpenRouter is rate-limiting me. Give it a moment and try again.",
             K::rateLimited},
            {500, n + " is having trouble right now (500). Try again in a minute.", K::unavailable},
            {502, n + " is having trouble right now (502). Try again in a minute.", K::unavailable},
        };
        // Lives for one provider's turn, after which the variable gets its old value back.
        ScriptedLlmServer s(p.env);
        auto service = p.make({});
        for (const auto &[status, text, kind] : cases) {
            SCOPED_TRACE(status);
            // One queued answer serves one request, so each case queues twice, once for `complete`
            // and once for `chat`.
            s.server.enqueue(ScriptedResponse::json(status, errorBody));
            const LlmResponse reply = await(service->complete({.messages = hello(), .systemPrompt = "S"}));
            EXPECT_EQ(reply.text(), text);
            EXPECT_EQ(reply.stopReason, LlmStopReason::error);
            EXPECT_EQ(reply.providerId, n.toLower());
            // `chat` gives the same sentence as a failure, never as the answer.
            s.server.enqueue(ScriptedResponse::json(status, errorBody));
            const Result<QString> chatted = await(service->chat({.messages = hello(), .systemPrompt = "S"}));
            ASSERT_FALSE(chatted);
            EXPECT_EQ(chatted.failure().userText, text);
            EXPECT_EQ(chatted.failure().kind, kind);
            EXPECT_EQ(chatted.failure().detail, QStringLiteral("HTTP %1").arg(status));
        }
        test::LogCapture logs;
        // A success status with a body that is not JSON. The user gets a general apology, the kind
        // tells it apart from a network failure, and the log must record the error without quoting
        // the body.
        s.server.enqueue(ScriptedResponse::json(200, "<html>"));
        const Result<QString> unreadable = await(service->chat({.messages = hello(), .systemPrompt = "S"}));
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.failure().userText, "Sorry — I couldn't reach my brain just now. Please try again.");
        EXPECT_EQ(unreadable.failure().kind, FailureKind::invalidReply);
        EXPECT_TRUE(logs.contains("[ERROR] [" + n + "] complete unexpected"));
        for (const auto &e : logs.entries()) EXPECT_FALSE(e.line.contains("html"));

        ScriptedResponse stall;
        stall.stall = true;
        s.server.enqueue(stall);
        // The timeout is given when a service is built, so this case needs one of its own. At 200
        // ms it gives up on the stalled answer quickly.
        auto impatient = p.make({std::chrono::milliseconds(200)});
        const Result<QString> stalled = await(impatient->chat({.messages = hello(), .systemPrompt = "S"}));
        ASSERT_FALSE(stalled);
        EXPECT_EQ(stalled.failure().userText, reach.arg("Connection timed out"));
        EXPECT_EQ(stalled.failure().kind, FailureKind::timeout);
        {
            // Hides the server's address for this block only. The service from above is used
            // again, so it must look up its base URL on each call to be refused here.
            EnvVar refused(p.env, refusedBaseUrl());
            const Result<QString> refusedReply = await(service->chat({.messages = hello(), .systemPrompt = "S"}));
            ASSERT_FALSE(refusedReply);
            EXPECT_EQ(refusedReply.failure().userText, reach.arg("Connection refused"));
            EXPECT_EQ(refusedReply.failure().kind, FailureKind::network);
        }
    }
}

} // namespace openai_openrouter_test
