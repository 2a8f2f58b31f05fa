// Reply bodies as a language-model service might send them: decoding,
// the Anthropic and OpenAI reply readers, the error-message reader, tool-call
// arguments, and the ordered writer on whatever was accepted.
#include "fuzz_driver.h"

#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/openai_chat_format.h"

#include <stdexcept>

using namespace corvanell;

// Covers both services' reply shapes, an error message that is not a string, nested arrays, an
// empty body, and numbers at the edges: 1e300 as a token count and 18446744073709551615, the
// largest unsigned 64-bit value.
std::vector<std::string> fuzzSeeds() {
    return {
        R"({"content":[{"type":"text","text":"Hi"},{"type":"tool_use","id":"t","name":"n","input":{"a":[1,2.5,"x"]}}],"usage":{"input_tokens":12,"output_tokens":7},"stop_reason":"tool_use"})",
        R"({"choices":[{"message":{"content":"Hi","tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{\"q\":[1,{\"b\":null}]}"}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":3,"completion_tokens":1e300}})",
        R"({"error":{"message":"boom","type":"invalid_request_error"}})",
        R"({"error":{"message":{"nested":[true,false,null]}}})",
        R"([[[[[[[[[[1]]]]]]]]]])",
        R"({"data":[{"id":"gpt-5.4"},{"id":"o3","context_length":18446744073709551615}]})",
        "",
        "null",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A static initialiser, so the sink is silenced once, on the first input.
    static const AppLogger::Sink quiet = AppLogger::setSink([](const LogEntry &) {});
    static const AppLogger log("Fuzz");
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string input(body.constData(), size_t(body.size()));

    std::optional<OrderedJson> decoded;
    try {
        // A runtime_error is the accepted way to refuse a body. Exceptions of other types are not
        // caught here and end the run.
        decoded = decodeReplyBody(body);
    } catch (const std::runtime_error &) {
    }
    if (decoded) {
        FUZZ_CHECK(jsonValueDepth(*decoded) <= kMaxJsonDepth, input);
        try {
            // Both readers get the same value whatever service it resembles, so each also meets
            // replies of the wrong shape.
            parseClaudeResponse(decoded);
        } catch (const std::runtime_error &) {
        }
        try {
            parseOpenAiResponse(decoded, log);
        } catch (const std::runtime_error &) {
        }
        // What was accepted writes out, and the text reads back to the same text.
        const QString text = toCompactText(*decoded);
        FUZZ_CHECK(toCompactText(parseOrderedJson(text)) == text, input);
        // Only arrays and objects are held to this: they must still be structured after the trip
        // through Qt's JSON types, while a scalar passes whatever it becomes.
        FUZZ_CHECK(fromQJson(toQJson(*decoded)).is_structured() == decoded->is_structured() || !decoded->is_structured(),
                   input);
    }
    if (const auto message = serviceErrorMessage(body)) FUZZ_CHECK(message->size() >= 0, input);

    // The same bytes as a model's tool-call arguments.
    OrderedJson reply = OrderedJson::parse(
        R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"f","arguments":""}}]}}]})");
    // Assigned as a string value, so quotes or brackets in the bytes cannot change the reply
    // around them.
    reply["choices"][0]["message"]["tool_calls"][0]["function"]["arguments"] = body.toStdString();
    // Outside a try block on purpose: unreadable arguments must not make the reader throw.
    const LlmResponse parsed = parseOpenAiResponse(reply, log);
    FUZZ_CHECK(parsed.blocks.size() == 1, input);
    const auto &use = std::get<ToolUseBlock>(parsed.blocks[0]);
    // Arguments that are not an object, such as the seed null, must still give an object as input.
    FUZZ_CHECK(use.input.is_object() && jsonValueDepth(use.input) <= kMaxJsonDepth, input);
    return 0;
}
