/*
 * Checks the value types that carry a model's reply and the built-in model list, with no server or
 * network. The first test builds replies block by block and reads them back through `text`,
 * `hasToolUse`, `withProviderId` and `failure`. The second follows a model id from lookup to the
 * list a picker shows.
 */
#include "shared/services/llm/curated_models.h"
#include "shared/services/llm/llm_types.h"

#include "llm_test_support.h"

#include <gtest/gtest.h>

namespace llm_types_test {

using namespace corvanell;

TEST(LlmResponseTest, TextToolUseAndProviderId) {
    LlmResponse r;
    r.blocks = {TextBlock{"Hello"}, ThinkingBlock{}, ToolUseBlock{"1", "t", OrderedJson::object()}, TextBlock{""},
                TextBlock{" world"}};
    // Text blocks are joined in order with nothing between them, and the other kinds are passed
    // over: "Hello", "" and " world" give "Hello world".
    EXPECT_EQ(r.text(), "Hello world");
    EXPECT_TRUE(r.hasToolUse());
    LlmResponse thinking;
    thinking.blocks = {ThinkingBlock{}, TextBlock{}};
    EXPECT_EQ(thinking.text(), "");
    EXPECT_FALSE(thinking.hasToolUse());

    r.providerId = "openai";
    const LlmResponse same = r.withProviderId("openai");
    EXPECT_EQ(same.blocks.constData(), r.blocks.constData());  // shared, not copied
    const LlmResponse moved = r.withProviderId("anthropic");
    EXPECT_EQ(moved.providerId, "anthropic");
    EXPECT_EQ(moved.text(), r.text());
    EXPECT_EQ(moved.stopReason, r.stopReason);

    const LlmResponse failed = LlmResponse::failure("Nope", "openrouter");
    EXPECT_EQ(failed.stopReason, LlmStopReason::error);
    EXPECT_EQ(failed.text(), "Nope");
    EXPECT_EQ(failed.inputTokens + failed.outputTokens, 0);
}

TEST(CuratedModelsTest, ListAndLookups) {
    const auto &models = curatedModels();
    ASSERT_EQ(models.size(), 10);
    EXPECT_EQ(curatedModelsOf("Anthropic").size(), 3);
    EXPECT_EQ(curatedModelsOf("OpenRouter").size(), 7);
    EXPECT_EQ(models[5], (AvailableModel{"gemini-3.1-pro", "Gemini 3.1 Pro (via OpenRouter)", "OpenRouter", 2'000'000,
                                         0.0025, 0.01, "Massive 2M context window."}));
    EXPECT_DOUBLE_EQ(models[2].costPer1kInput, 0.0008);
    EXPECT_EQ(findModel("gpt-5.4").displayName, "GPT-5.4 (via OpenRouter)");
    // All three ids end at the same entry, so a lookup that misses gives a default model, not an
    // empty result.
    for (const QString id : {"claude-sonnet-4", "", "nope"}) EXPECT_EQ(findModel(id).id, "claude-sonnet-4-6");
    EXPECT_EQ(resolvePickerModelId("claude-haiku-3.5"), "claude-haiku-4-5");
    EXPECT_EQ(resolvePickerModelId("claude-haiku-4-5-20251001"), "claude-haiku-4-5-20251001");

    const auto openRouter = curatedModelsOf("OpenRouter");
    // The agent's id is resolved first, then its model is put in front because the OpenRouter list
    // lacks it: claude-opus-4 becomes claude-opus-4-7, and 7 entries become 8.
    const auto withOpus = reconcilePickerWithAgent("claude-opus-4", openRouter);
    ASSERT_EQ(withOpus.size(), openRouter.size() + 1);
    EXPECT_EQ(withOpus[0].id, "claude-opus-4-7");
    const auto unknown = reconcilePickerWithAgent("my-model", openRouter);
    EXPECT_EQ(unknown[0], (AvailableModel{"my-model", "my-model", "Unknown", 0, 0, 0,
                                          "Not in current catalogue — pick another"}));
    // A model already in the list leaves nothing to add, so the same storage comes back.
    const auto same = reconcilePickerWithAgent("gpt-4.1", openRouter);
    EXPECT_EQ(same.constData(), openRouter.constData());
}

} // namespace llm_types_test
