/*
 * Turns an LlmRequest into an Anthropic messages request, sends it through the HTTP client and
 * turns the reply or the failure back into the types callers work with. Both body builders use the
 * same message converter, so a conversation is sent alike whether it is streamed or not. complete
 * builds its body first, then hands it to a coroutine that awaits and parses the reply; what goes
 * wrong on the way comes back as a failed LlmResponse. chatStream leaves the reading to the common
 * event-stream code and gives it the Anthropic rule and the same error wording.
 */
#include "shared/services/llm/claude_llm_service.h"

#include "core/utils/logger.h"
#include "shared/services/llm/llm_endpoints.h"
#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/llm_log.h"
#include "shared/services/llm/llm_stream.h"

namespace corvanell {

namespace {

const AppLogger claudeLlmServiceLog(lcLlm, "Claude");

OrderedJson text(const QString &s) { return fromQString(s); }

// Marks the end of a prefix that Anthropic may cache: the request up to and including the block
// with this marker can be reused when a later request begins with the same content.
OrderedJson ephemeral() { return OrderedJson{{"type", "ephemeral"}}; }

OrderedJson base64Source(const QString &mediaType, const QString &data) {
    OrderedJson source = OrderedJson::object();
    source["type"] = "base64";
    source["media_type"] = text(mediaType);
    source["data"] = text(data);
    return source;
}

OrderedJson imageBlock(const ImageContent &image) {
    OrderedJson block = OrderedJson::object();
    block["type"] = "image";
    block["source"] = base64Source(image.mediaType, image.data);
    return block;
}

// The marker is added only on request, because the API allows just a few of them in one request.
OrderedJson textBlock(const QString &s, bool cached = false) {
    OrderedJson block = OrderedJson::object();
    block["type"] = "text";
    block["text"] = text(s);
    if (cached) block["cache_control"] = ephemeral();
    return block;
}

QByteArray compactUtf8(const OrderedJson &body) { return toCompactText(body).toUtf8(); }

// A missing or unlisted reason gives unknown instead of an error, so a new stop reason from the
// service does not cost the user the reply.
LlmStopReason stopReasonOf(const std::optional<QString> &reason) {
    if (!reason) return LlmStopReason::unknown;
    if (*reason == QLatin1String("end_turn")) return LlmStopReason::endTurn;
    if (*reason == QLatin1String("tool_use")) return LlmStopReason::toolUse;
    if (*reason == QLatin1String("max_tokens")) return LlmStopReason::maxTokens;
    if (*reason == QLatin1String("stop_sequence")) return LlmStopReason::stopSequence;
    return LlmStopReason::unknown;
}

// Takes its arguments by value because a coroutine keeps its parameters in its own frame: the
// client, headers and body stay alive even if the service object is destroyed while the request is
// in flight.
QCoro::Task<LlmResponse> sendComplete(std::shared_ptr<LlmHttpClient> http, QUrl url, HttpHeaders headers,
                                      QByteArray body) {
    // Declared outside the try because the handler reads it. When postJson throws, the assignment
    // never happens and it keeps its initial state.
    HttpResult result;
    try {
        result = co_await http->postJson(url, std::move(headers), std::move(body));
        if (result.ok()) co_return parseClaudeResponse(decodeReplyBody(result.body));
    } catch (...) {  // becomes a failed reply
        const QString error = currentExceptionText();
        claudeLlmServiceLog.error(QStringLiteral("complete failed with unexpected error"), error);
        // A reply that arrived but could not be read is not the same fault as a client that threw.
        co_return LlmResponse::failure(QString::fromUtf8(kCouldNotReachBrain), {},
                                       result.ok() ? FailureKind::invalidReply : FailureKind::unexpected, error);
    }
    // Reached without an exception when the exchange itself failed, for example with status 429;
    // sentence, kind and detail are all taken from that one result.
    co_return LlmResponse::failure(claudeFriendlyError(result), {}, failureKindOf(result), failureDetailOf(result));
}

} // namespace

// An id missing from the table becomes Sonnet, which is why current ids are listed as mapping to
// themselves: without its own row, claude-opus-4-7 would be sent as claude-sonnet-4-6. A newly
// offered model therefore needs a row here.
QString resolveClaudeModel(const std::optional<QString> &modelId) {
    static const QHash<QString, QString> aliases{
        {QStringLiteral("claude-sonnet-4"), QStringLiteral("claude-sonnet-4-6")},
        {QStringLiteral("claude-opus-4"), QStringLiteral("claude-opus-4-7")},
        {QStringLiteral("claude-haiku-3.5"), QStringLiteral("claude-haiku-4-5-20251001")},
        {QStringLiteral("claude-sonnet-4-6"), QStringLiteral("claude-sonnet-4-6")},
        {QStringLiteral("claude-opus-4-7"), QStringLiteral("claude-opus-4-7")},
        {QStringLiteral("claude-haiku-4-5"), QStringLiteral("claude-haiku-4-5-20251001")},
    };
    if (!modelId) return QStringLiteral("claude-sonnet-4-6");
    return aliases.value(*modelId, QStringLiteral("claude-sonnet-4-6"));
}

// Blocks go out in a fixed order: documents, images, text, tool uses, tool results. Empty text is
// left out because the API refuses empty text blocks, so a message that holds nothing gives an
// empty array.
OrderedJson structuredContentFor(const LlmMessage &message) {
    OrderedJson blocks = OrderedJson::array();
    for (const auto &doc : message.documents) {
        OrderedJson block = OrderedJson::object();
        block["type"] = "document";
        block["source"] = base64Source(doc.mediaType, doc.data);
        block["title"] = text(doc.title);
        blocks.push_back(std::move(block));
    }
    for (const auto &image : message.images) blocks.push_back(imageBlock(image));
    if (!message.content.isEmpty()) blocks.push_back(textBlock(message.content));
    for (const auto &use : message.toolUses) {
        OrderedJson block = OrderedJson::object();
        block["type"] = "tool_use";
        block["id"] = text(use.id);
        block["name"] = text(use.name);
        // The API takes only an object as tool input, so null or any other kind of value is sent
        // as {}.
        block["input"] = use.input.is_object() ? use.input : OrderedJson::object();
        blocks.push_back(std::move(block));
    }
    for (const auto &result : message.toolResults) {
        OrderedJson block = OrderedJson::object();
        block["type"] = "tool_result";
        block["tool_use_id"] = text(result.toolUseId);
        // Without images the result stays a plain string, even an empty one. With images it has to
        // be a block list, text first, since a string cannot hold an image.
        if (result.images.isEmpty()) {
            block["content"] = text(result.content);
        } else {
            OrderedJson parts = OrderedJson::array();
            if (!result.content.isEmpty()) parts.push_back(textBlock(result.content));
            for (const auto &image : result.images) parts.push_back(imageBlock(image));
            block["content"] = std::move(parts);
        }
        if (result.isError) block["is_error"] = true;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Joins neighbouring plain messages of the same role into one: user "a", user "b", assistant "c"
// becomes user "a\nb", assistant "c". Structured messages are added as they are and never joined.
OrderedJson toAnthropicMessages(const QList<LlmMessage> &messages) {
    OrderedJson out = OrderedJson::array();
    for (const auto &m : messages) {
        if (m.isStructured()) {
            out.push_back(OrderedJson{{"role", text(m.role)}, {"content", structuredContentFor(m)}});
            continue;
        }
        if (!out.empty()) {
            OrderedJson &last = out.back();
            // The string test keeps a plain message from being joined to a structured one, whose
            // content is an array; get<std::string> would throw on it.
            if (last["role"] == text(m.role) && last["content"].is_string()) {
                last["content"] = last["content"].get<std::string>() + "\n" + m.content.toStdString();
                continue;
            }
        }
        out.push_back(OrderedJson{{"role", text(m.role)}, {"content", text(m.content)}});
    }
    // The API expects a conversation to open with the user, so a history that begins with the
    // assistant gets a filler turn in front. An empty history stays empty.
    if (!out.empty() && out.front()["role"] != "user")
        out.insert(out.begin(), OrderedJson{{"role", "user"}, {"content", "(conversation start)"}});
    return out;
}

OrderedJson toAnthropicJson(const ToolDefinition &tool) {
    OrderedJson json = OrderedJson::object();
    json["name"] = text(tool.name);
    json["description"] = text(tool.description);
    json["input_schema"] = tool.inputSchema;
    return json;
}

// Sets at most two cache markers, one among the system blocks and one on the last tool.
OrderedJson claudeCompleteBody(const LlmRequest &request) {
    const auto &systemPrompt = request.systemPrompt;
    const auto &prefix = request.cacheableSystemPrefix;
    OrderedJson body = OrderedJson::object();
    body["model"] = text(resolveClaudeModel(request.modelId));
    // The API requires max_tokens, so a request without a limit of its own gets 4096.
    body["max_tokens"] = request.maxOutputTokens.value_or(4096);
    OrderedJson system = OrderedJson::array();
    // The marker sits on the prefix and the system prompt follows unmarked, so a prompt that
    // changes between calls leaves the cached prefix usable. With no prefix, the system prompt
    // carries the marker itself.
    if (prefix && !prefix->isEmpty()) {
        system.push_back(textBlock(*prefix, true));
        if (!systemPrompt.isEmpty()) system.push_back(textBlock(systemPrompt));
    } else {
        system.push_back(textBlock(systemPrompt, true));
    }
    body["system"] = std::move(system);
    body["messages"] = toAnthropicMessages(request.messages);
    if (!request.tools.isEmpty()) {
        OrderedJson list = OrderedJson::array();
        for (const auto &tool : request.tools) list.push_back(toAnthropicJson(tool));
        // One marker on the last definition covers the whole list, as the cached part runs up to
        // the marker. back() needs a non-empty list, which the check above ensures.
        list.back()["cache_control"] = ephemeral();
        body["tools"] = std::move(list);
    }
    return body;
}

// The cacheable prefix and the tools of the request play no part in this body; the system prompt
// is its single, marked system block.
OrderedJson claudeStreamBody(const LlmRequest &request) {
    OrderedJson body = OrderedJson::object();
    body["model"] = text(resolveClaudeModel(request.modelId));
    body["max_tokens"] = request.maxOutputTokens.value_or(4096);
    body["system"] = OrderedJson::array({textBlock(request.systemPrompt, true)});
    body["messages"] = toAnthropicMessages(request.messages);
    body["stream"] = true;
    return body;
}

// Skips content elements it does not recognise, so one odd block does not lose the rest of the
// reply. It throws when the body is JSON but not an object, which sendComplete turns into an
// invalidReply failure.
LlmResponse parseClaudeResponse(const std::optional<OrderedJson> &body) {
    // The user text is left empty here; only the kind and the detail tell what happened.
    if (!body) return LlmResponse::failure(QString(), {}, FailureKind::invalidReply, QStringLiteral("unreadable body"));
    if (!body->is_object()) throw std::runtime_error("TypeError: the reply is not a JSON object");
    LlmResponse response;
    const auto content = body->find("content");
    if (content != body->end() && content->is_array()) {
        for (const auto &element : *content) {
            if (!element.is_object()) continue;
            const auto type = jsonText(element, "type");
            if (!type) continue;
            if (*type == QLatin1String("text")) {
                if (const auto t = jsonText(element, "text")) response.blocks.append(TextBlock{*t});
            } else if (*type == QLatin1String("thinking")) {
                // Records that the model was thinking, but not the thinking text.
                if (jsonText(element, "thinking")) response.blocks.append(ThinkingBlock{});
            } else if (*type == QLatin1String("tool_use")) {
                const auto id = jsonText(element, "id");
                const auto name = jsonText(element, "name");
                // A tool result has to name the id of its call, so a call without an id or a name
                // could not be run and answered, and is dropped.
                if (!id || !name) continue;
                const auto input = element.find("input");
                response.blocks.append(ToolUseBlock{
                    *id, *name, input != element.end() && input->is_object() ? *input : OrderedJson::object()});
            }
        }
    }
    const auto usage = body->find("usage");
    if (usage != body->end() && usage->is_object()) {
        response.inputTokens = jsonInteger(*usage, "input_tokens");
        response.outputTokens = jsonInteger(*usage, "output_tokens");
        response.cacheCreationInputTokens = jsonInteger(*usage, "cache_creation_input_tokens");
        response.cacheReadInputTokens = jsonInteger(*usage, "cache_read_input_tokens");
    }
    response.stopReason = stopReasonOf(jsonText(*body, "stop_reason"));
    return response;
}

// Looks at the status first, then at a lost connection, then at whatever text is left. Status 400
// without a service message gives "Anthropic rejected the request: bad input". A status with no
// case of its own, such as 418, normally ends in the last sentence, filled with the service's
// message, else errorMessage, else "unknown error".
QString claudeFriendlyError(const HttpResult &result) {
    // Status only: bodies may quote what the user sent.
    claudeLlmServiceLog.warning(QStringLiteral("Anthropic API error: %1")
                    .arg(result.status ? QString::number(result.status) : QStringLiteral("null")));
    const std::optional<QString> message =
        result.outcome == HttpOutcome::status ? serviceErrorMessage(result.body) : std::nullopt;
    switch (result.status) {
    case 400:
        return QStringLiteral("Anthropic rejected the request: ") + message.value_or(QStringLiteral("bad input"));
    case 401:
        return QStringLiteral("That API key doesn't look right to me. Open Settings → AI Provider and double-check "
                              "what you pasted.");
    case 403:
        return QStringLiteral("Access denied by Anthropic. Your API key might be scoped differently or the account "
                              "could be suspended.");
    case 429: return QStringLiteral("I'm being rate-limited by Anthropic. Give it a moment and try again.");
    case 500:
    case 502:
    case 503: return QStringLiteral("Anthropic's servers are having a rough time. Try again in a minute.");
    default: break;
    }
    if (result.isConnectionFailure())
        return QStringLiteral("I can't reach Anthropic — check your internet connection.");
    QString detail = message.value_or(result.errorMessage);
    if (detail.isEmpty()) detail = QStringLiteral("unknown error");
    return QStringLiteral("Something went wrong talking to my brain: ") + detail;
}

ClaudeLlmService::ClaudeLlmService(QString apiKey, std::shared_ptr<LlmHttpClient> http)
    : m_apiKey(std::move(apiKey)), m_http(std::move(http)) {}

// Used by both complete and chatStream. The beta entry belongs with the cache_control markers that
// the body builders set.
HttpHeaders ClaudeLlmService::headers() const {
    return {
        {"x-api-key", m_apiKey.toUtf8()},
        {"anthropic-version", "2023-06-01"},
        {"content-type", "application/json"},
        {"anthropic-beta", "prompt-caching-2024-07-31"},
    };
}

// Not a coroutine itself: body and headers are made during the call, so the returned task does not
// depend on this object.
QCoro::Task<LlmResponse> ClaudeLlmService::complete(LlmRequest request) {
    QByteArray body;
    try {
        body = compactUtf8(claudeCompleteBody(request));
    } catch (...) {  // becomes a failed reply
        const QString error = currentExceptionText();
        claudeLlmServiceLog.error(QStringLiteral("complete failed with unexpected error"), error);
        // The error is passed as a parameter, not captured: the lambda object is gone after this
        // statement, while parameters live on in the coroutine's frame.
        return [](QString error) -> QCoro::Task<LlmResponse> {
            co_return LlmResponse::failure(QString::fromUtf8(kCouldNotReachBrain), {}, FailureKind::unexpected, error);
        }(error);
    }
    return sendComplete(m_http, llmEndpoint(anthropicBaseUrl(), QStringLiteral("/v1/messages")), headers(),
                        std::move(body));
}

void ClaudeLlmService::warmUp() { m_http->warmUp(llmEndpoint(anthropicBaseUrl(), QStringLiteral("/v1/messages"))); }

// The body is built during the call, before any streaming starts, so an exception from that step
// goes straight to the caller.
LlmStream ClaudeLlmService::chatStream(LlmRequest request) {
    const QByteArray body = compactUtf8(claudeStreamBody(request));
    return streamSseReply(m_http, llmEndpoint(anthropicBaseUrl(), QStringLiteral("/v1/messages")), headers(), body,
                          &anthropicSseRule, claudeLlmServiceLog, &claudeFriendlyError, request.streamUsage);
}

} // namespace corvanell
