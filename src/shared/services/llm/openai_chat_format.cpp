/*
 * Translates between the program's message types and the JSON of the chat-completions API. On the
 * way out, a request body is built from the system text, the flattened messages and the optional
 * tools. On the way back, a decoded reply becomes text and tool-use blocks with a stop reason and
 * token counts. Tool calls link the two directions: the id read from a reply is sent back with the
 * call and again with its result. The functions keep no state between calls.
 */
#include "shared/services/llm/openai_chat_format.h"

#include "shared/services/llm/llm_json.h"

namespace corvanell {

namespace {

// Text made up of white space alone becomes empty.
QString trimmedEnd(QString s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    s.truncate(n);
    return s;
}
} // namespace

// Trimming works on the joined text, so an empty prompt also loses the line feed: prefix "A" with
// an empty prompt gives "A", not "A" and a blank line. White space between the prefix and a
// non-empty prompt stays.
QString openAiSystemText(const std::optional<QString> &cacheableSystemPrefix, const QString &systemPrompt) {
    if (!cacheableSystemPrefix) return systemPrompt;
    return trimmedEnd(*cacheableSystemPrefix + QLatin1Char('\n') + systemPrompt);
}

// The branches are tried in order: tool uses, tool results, user images, plain text. The first
// that fits decides the whole shape, so the order matters for a message that has more than one of
// these.
OrderedJson toOpenAiMessages(const LlmMessage &message) {
    OrderedJson out = OrderedJson::array();
    if (!message.toolUses.isEmpty()) {
        OrderedJson calls = OrderedJson::array();
        for (const auto &use : message.toolUses) {
            OrderedJson function = OrderedJson::object();
            function["name"] = fromQString(use.name);
            // The API takes arguments as a string holding JSON, not as a nested object. Input that
            // is not an object is sent as the text "{}".
            function["arguments"] = fromQString(toCompactText(use.input.is_object() ? use.input : OrderedJson::object()));
            OrderedJson call = OrderedJson::object();
            call["id"] = fromQString(use.id);
            call["type"] = "function";
            call["function"] = std::move(function);
            calls.push_back(std::move(call));
        }
        OrderedJson m = OrderedJson::object();
        m["role"] = "assistant";
        // A turn that only calls tools has no text, which is sent as null rather than as an empty
        // string.
        m["content"] = message.content.isEmpty() ? OrderedJson(nullptr) : fromQString(message.content);
        m["tool_calls"] = std::move(calls);
        out.push_back(std::move(m));
    } else if (!message.toolResults.isEmpty()) {
        // Each result becomes a message of its own, tied to its call by the id; three results give
        // three entries.
        for (const auto &result : message.toolResults) {
            OrderedJson m = OrderedJson::object();
            m["role"] = "tool";
            m["tool_call_id"] = fromQString(result.toolUseId);
            m["content"] = fromQString(result.content);
            out.push_back(std::move(m));
        }
    } else if (!message.images.isEmpty() && message.role == QLatin1String("user")) {
        // Images of a user turn (attached pictures, PDF pages rendered as
        // images) go as image parts after the text part.
        OrderedJson parts = OrderedJson::array();
        // With no text the list starts directly with the images.
        if (!message.content.isEmpty()) {
            OrderedJson part = OrderedJson::object();
            part["type"] = "text";
            part["text"] = fromQString(message.content);
            parts.push_back(std::move(part));
        }
        for (const auto &image : message.images) {
            OrderedJson url = OrderedJson::object();
            // The image data is inserted unchanged, so it must already be base64 text. A PNG
            // yields an address that starts with "data:image/png;base64,".
            url["url"] = fromQString(QStringLiteral("data:") + image.mediaType + QStringLiteral(";base64,") + image.data);
            OrderedJson part = OrderedJson::object();
            part["type"] = "image_url";
            part["image_url"] = std::move(url);
            parts.push_back(std::move(part));
        }
        OrderedJson m = OrderedJson::object();
        m["role"] = "user";
        m["content"] = std::move(parts);
        out.push_back(std::move(m));
    } else {
        OrderedJson m = OrderedJson::object();
        m["role"] = fromQString(message.role);
        m["content"] = fromQString(message.content);
        out.push_back(std::move(m));
    }
    return out;
}

// The schema is passed through unchanged as the function's parameters.
OrderedJson serializeOpenAiTool(const ToolDefinition &tool) {
    OrderedJson function = OrderedJson::object();
    function["name"] = fromQString(tool.name);
    function["description"] = fromQString(tool.description);
    function["parameters"] = tool.inputSchema;
    OrderedJson json = OrderedJson::object();
    json["type"] = "function";
    json["function"] = std::move(function);
    return json;
}

// The system message comes first, even when its text is empty. One message can add several
// entries, so the list may be longer than the conversation.
OrderedJson openAiRequestBody(const QString &model, const QString &systemText, const QList<LlmMessage> &messages,
                              const QList<ToolDefinition> &tools, std::optional<int> maxOutputTokens, bool stream) {
    OrderedJson list = OrderedJson::array();
    OrderedJson system = OrderedJson::object();
    system["role"] = "system";
    system["content"] = fromQString(systemText);
    list.push_back(std::move(system));
    for (const auto &m : messages)
        for (auto &entry : toOpenAiMessages(m)) list.push_back(std::move(entry));
    OrderedJson body = OrderedJson::object();
    body["model"] = fromQString(model);
    body["messages"] = std::move(list);
    // Without a limit from the caller, 4096 tokens are requested.
    body["max_tokens"] = maxOutputTokens.value_or(4096);
    body["stream"] = stream;
    // The tool choice goes out only together with tools, since the API refuses it without them.
    if (!tools.isEmpty()) {
        OrderedJson serialized = OrderedJson::array();
        for (const auto &tool : tools) serialized.push_back(serializeOpenAiTool(tool));
        body["tools"] = std::move(serialized);
        body["tool_choice"] = "auto";
    }
    return body;
}

// A null or missing reason and any name not listed here, such as "content_filter", give unknown.
// Both "tool_calls" and the older "function_call" mean that a tool is wanted.
LlmStopReason parseOpenAiFinishReason(const OrderedJson &finishReason) {
    if (!finishReason.is_string()) return LlmStopReason::unknown;
    const std::string reason = finishReason.get<std::string>();
    if (reason == "stop") return LlmStopReason::endTurn;
    if (reason == "length") return LlmStopReason::maxTokens;
    if (reason == "tool_calls" || reason == "function_call") return LlmStopReason::toolUse;
    return LlmStopReason::unknown;
}

// Reads the first choice only. The result holds at least one block, an empty text block if need
// be, so callers can rely on a non-empty list.
LlmResponse parseOpenAiResponse(const std::optional<OrderedJson> &decoded, const AppLogger &log) {
    const OrderedJson body = decoded ? *decoded : OrderedJson::object();
    // A body that is JSON but not an object, such as a list, throws; the caller has to turn that
    // into a failed reply.
    if (!body.is_object()) throw std::runtime_error("TypeError: the reply is not a JSON object");
    LlmResponse response;
    const auto choices = body.find("choices");
    // A reply without a usable choice, including an absent body, counts as a finished turn with
    // empty text. This path returns before the token counts are read.
    if (choices == body.end() || !choices->is_array() || choices->empty() || !choices->front().is_object()) {
        response.blocks.append(TextBlock{});
        response.stopReason = LlmStopReason::endTurn;
        return response;
    }
    const OrderedJson &choice = choices->front();
    const auto message = choice.find("message");
    if (message != choice.end() && message->is_object()) {
        if (const auto content = jsonText(*message, "content"); content && !content->isEmpty())
            response.blocks.append(TextBlock{*content});
        const auto calls = message->find("tool_calls");
        if (calls != message->end() && calls->is_array()) {
            for (const auto &call : *calls) {
                if (!call.is_object()) continue;
                const auto id = jsonText(call, "id");
                const auto function = call.find("function");
                // A call without an id or a name is skipped, because its result could not be tied
                // to it or no tool could be chosen.
                if (!id || function == call.end() || !function->is_object()) continue;
                const auto name = jsonText(*function, "name");
                if (!name) continue;
                // Starts as an empty object and is replaced only by arguments that parse to an
                // object. The call is kept either way: "[1,2]" is valid JSON, so it leaves the
                // input empty without a warning, while broken text leaves it empty with one.
                OrderedJson input = OrderedJson::object();
                if (const auto args = jsonText(*function, "arguments"); args && !args->isEmpty()) {
                    const QByteArray utf8 = args->toUtf8();
                    // The depth is checked before parsing. Text nested too deeply gets the same
                    // discarded value as a failed parse, and the final false makes the parser
                    // report errors that way instead of throwing.
                    const OrderedJson parsed =
                        jsonDepthWithin(utf8) ? OrderedJson::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false)
                                              : OrderedJson(OrderedJson::value_t::discarded);
                    if (parsed.is_discarded()) {
                        // The arguments are the model's words: their size only.
                        log.warning(QStringLiteral("Tool args not JSON: (%1 characters)").arg(args->size()));
                    } else if (parsed.is_object()) {
                        input = parsed;
                    }
                }
                response.blocks.append(ToolUseBlock{*id, *name, std::move(input)});
            }
        }
    }
    const auto usage = body.find("usage");
    if (usage != body.end() && usage->is_object()) {
        response.inputTokens = jsonInteger(*usage, "prompt_tokens");
        response.outputTokens = jsonInteger(*usage, "completion_tokens");
    }
    if (response.blocks.isEmpty()) response.blocks.append(TextBlock{});
    const auto finish = choice.find("finish_reason");
    // A missing finish reason is passed on as JSON null, which reads as unknown.
    response.stopReason = parseOpenAiFinishReason(finish == choice.end() ? OrderedJson() : *finish);
    return response;
}

} // namespace corvanell
