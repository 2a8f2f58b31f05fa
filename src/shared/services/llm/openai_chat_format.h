#pragma once

#include "core/utils/logger.h"
#include "shared/services/llm/llm_types.h"

#include <optional>

namespace corvanell {

// The OpenAI chat-completions shape, shared by the OpenAI and OpenRouter providers.

// The prefix, a line feed and the prompt with trailing white space removed,
// when a prefix is given (even an empty one); else the prompt unchanged.
QString openAiSystemText(const std::optional<QString> &cacheableSystemPrefix, const QString &systemPrompt);
// One message as one or more chat-completions messages. A user turn with
// images sends a list of parts: its text (when not empty), then one
// "image_url" part per image as a base64 data address. Documents are not
// sent (these services take PDFs as page images).
OrderedJson toOpenAiMessages(const LlmMessage &message);
OrderedJson serializeOpenAiTool(const ToolDefinition &tool);
OrderedJson openAiRequestBody(const QString &model, const QString &systemText, const QList<LlmMessage> &messages,
                              const QList<ToolDefinition> &tools, std::optional<int> maxOutputTokens, bool stream);
LlmStopReason parseOpenAiFinishReason(const OrderedJson &finishReason);
// A decoded reply (absent counts as an empty object); warnings go to `log`.
LlmResponse parseOpenAiResponse(const std::optional<OrderedJson> &body, const AppLogger &log);

} // namespace corvanell
