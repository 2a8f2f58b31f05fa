#pragma once

#include "core/utils/ordered_json.h"
#include "core/utils/result.h"
#include "shared/services/llm/tool_capability.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace corvanell {

// An image attached to a message or a tool result; `data` is standard Base64.
struct ImageContent {
    QString mediaType;
    QString data;
    bool operator==(const ImageContent &) const = default;
};

// A document (PDF) attached to a user turn; `data` is standard Base64.
struct DocumentContent {
    QString mediaType;
    QString data;
    QString title;
    bool operator==(const DocumentContent &) const = default;
};

// A piece of reply text.
struct TextBlock {
    QString text;
    bool operator==(const TextBlock &) const = default;
};

// The model asks to run the tool `name` with `input`; `id` pairs it with its result.
struct ToolUseBlock {
    QString id;
    QString name;
    OrderedJson input = OrderedJson::object();
    bool operator==(const ToolUseBlock &) const = default;
};

// The reply held a reasoning block; its text is not kept.
struct ThinkingBlock {
    bool operator==(const ThinkingBlock &) const = default;
};

// One block of a model's reply.
using ContentBlock = std::variant<TextBlock, ToolUseBlock, ThinkingBlock>;

// The result of one tool call, sent back in the following user turn.
struct ToolResultBlock {
    QString toolUseId;
    QString content;
    bool isError = false;
    QList<ImageContent> images;
    bool operator==(const ToolResultBlock &) const = default;
};

// One message of a conversation sent to a model.
struct LlmMessage {
    QString role;  // "user" or "assistant"
    QString content;
    QList<ToolUseBlock> toolUses;
    QList<ToolResultBlock> toolResults;
    QList<ImageContent> images;
    QList<DocumentContent> documents;

    static LlmMessage user(QString content) { return {QStringLiteral("user"), std::move(content), {}, {}, {}, {}}; }
    static LlmMessage assistant(QString content) {
        return {QStringLiteral("assistant"), std::move(content), {}, {}, {}, {}};
    }
    // Plain when all four lists are empty.
    bool isStructured() const {
        return !toolUses.isEmpty() || !toolResults.isEmpty() || !images.isEmpty() || !documents.isEmpty();
    }
    bool operator==(const LlmMessage &) const = default;
};

enum class LlmStopReason { endTurn, toolUse, maxTokens, stopSequence, error, unknown };

// The tokens of one model reply as a stream reported them. Anthropic reports
// the cache counts (input tokens written to and read from the prompt cache)
// apart from `inputTokens`.
struct LlmUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheCreationInputTokens = 0;
    qint64 cacheReadInputTokens = 0;
    bool reported = false;  // whether the service reported any count
    bool operator==(const LlmUsage &) const = default;
};

// A model's reply.
struct LlmResponse {
    QList<ContentBlock> blocks;
    LlmStopReason stopReason = LlmStopReason::unknown;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    // Input tokens written to and read from the prompt cache (Anthropic
    // reports them apart from `inputTokens`); 0 when not reported.
    qint64 cacheCreationInputTokens = 0;
    qint64 cacheReadInputTokens = 0;
    QString providerId;  // "anthropic", "openai", "openrouter" or ""
    // With stop reason `error`: what went wrong; the text is the user's sentence.
    FailureKind failureKind = FailureKind::unexpected;
    QString failureDetail;  // for the log only

    // Every TextBlock's text joined with no separator.
    QString text() const;
    bool hasToolUse() const;
    // A copy carrying `id`; the blocks are shared, not copied.
    LlmResponse withProviderId(const QString &id) const;

    // The failure this reply stands for (stop reason `error`); none for an answer.
    std::optional<Failure> asFailure() const;

    // A reply standing for a failure: one TextBlock, stop reason `error`, no tokens.
    static LlmResponse failure(const QString &text, const QString &providerId = {},
                               FailureKind kind = FailureKind::unexpected, const QString &detail = {});
};

enum class ToolPermission { none, sendMessages, modifyFiles, spendMoney };

// A tool offered to the model.
struct ToolDefinition {
    QString name;
    QString description;
    OrderedJson inputSchema = OrderedJson::object();
    ToolPermission permission = ToolPermission::none;
    ToolCapability capability = ToolCapability::read;

    // The app the tool acts on (`extractIntegrationId` of its name).
    QString integrationId() const { return extractIntegrationId(name); }
};

// Everything one call to a language model carries. Build it with designated
// initialisers: `{.messages = history, .systemPrompt = prompt, .tools = tools}`.
// Streams send the messages, model, system prompt and output limit only.
struct LlmRequest {
    QList<LlmMessage> messages;
    // The caller's model id; absent picks the service's default model.
    std::optional<QString> modelId;
    QString systemPrompt;
    QList<ToolDefinition> tools;
    // Sent before the system prompt; the Anthropic services mark it for prompt caching.
    std::optional<QString> cacheableSystemPrefix;
    // Absent lets the service choose (the Anthropic services send 4096).
    std::optional<int> maxOutputTokens;
    // Accepted from callers that ask for it; no service acts on it.
    bool extendedThinking = false;
    // Where `chatStream` keeps the token counts the service reports while it
    // streams (the Anthropic stream does, the others report none); it is
    // left as it is when none are reported. None: the counts are not kept.
    std::shared_ptr<LlmUsage> streamUsage;
};

} // namespace corvanell
