#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_json.h"

#include <gtest/gtest.h>

namespace usage_tokens_test {

using namespace corvanell;

// Anthropic reports cache-written and cache-read input tokens apart from
// "input_tokens"; the reply keeps all three so that usage does not undercount.
TEST(AnthropicUsageTest, CacheTokensAreReadFromTheReply) {
    const auto body = parseOrderedJson(QStringLiteral(
        R"({"content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn",)"
        R"("usage":{"input_tokens":12,"cache_creation_input_tokens":2048,"cache_read_input_tokens":30000,"output_tokens":80}})"));
    const LlmResponse r = parseClaudeResponse(body);
    EXPECT_EQ(r.inputTokens, 12);
    EXPECT_EQ(r.outputTokens, 80);
    EXPECT_EQ(r.cacheCreationInputTokens, 2048);
    EXPECT_EQ(r.cacheReadInputTokens, 30000);

    const LlmResponse plain = parseClaudeResponse(parseOrderedJson(QStringLiteral(
        R"({"content":[],"usage":{"input_tokens":5,"output_tokens":1}})")));
    EXPECT_EQ(plain.cacheCreationInputTokens, 0);
    EXPECT_EQ(plain.cacheReadInputTokens, 0);
}

} // namespace usage_tokens_test
