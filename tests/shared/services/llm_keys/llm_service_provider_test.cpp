#include "shared/services/llm/llm_service_provider.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace llm_service_provider_test {

using namespace corvanell;

// The utility service follows the stored "anthropic" key on the real keyring.
TEST(LlmServiceProviderTest, FollowsTheStoredAnthropicKey) {
    {
        SecureStorageService store;
        test::await(store.remove(storageKeyForProvider("anthropic")));
        test::await(store.write(storageKeyForProvider("openai"), "sk-openai-only"));
    }
    Container container;
    container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
        return std::make_unique<test::ManualClock>();
    });
    // Readable before the load: loading, no key, the offline mock.
    EXPECT_TRUE(container.read(llmSettingsProvider).isLoading);
    EXPECT_NE(dynamic_cast<MockLlmService *>(&container.read(llmServiceProvider)), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return !container.read(llmSettingsProvider).isLoading; }));
    EXPECT_EQ(container.read(llmSettingsProvider).configuredProviderIds(), QStringList{"openai"});
    // An OpenAI key alone still gives the mock, which answers without a network.
    auto &mock = container.read(llmServiceProvider);
    ASSERT_NE(dynamic_cast<MockLlmService *>(&mock), nullptr);
    EXPECT_EQ(test::await(mock.chat({.messages = {LlmMessage::user("hello")}, .systemPrompt = "S"})).valueOr("failed"),
              "Hey there! I'm here and ready to help. What would you like to work on today?");

    // A new container (the next start) with an Anthropic key stored gets the client.
    test::await(container.read(secureStorageProvider).write(storageKeyForProvider("anthropic"), "sk-ant-1"));
    Container next;
    next.read(llmServiceProvider);
    ASSERT_TRUE(test::spinUntil([&] { return !next.read(llmSettingsProvider).isLoading; }));
    EXPECT_TRUE(next.read(llmSettingsProvider).hasKey());
    EXPECT_EQ(next.read(llmSettingsProvider).configuredProviderIds(), (QStringList{"anthropic", "openai"}));
    auto *claude = dynamic_cast<ClaudeLlmService *>(&next.read(llmServiceProvider));
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->headers().first().second, "sk-ant-1");

    test::await(next.read(secureStorageProvider).deleteAll());
    next.dispose();
    container.dispose();
}

// The key load finishes after the container is gone: it must not reach back into it.
TEST(LlmServiceProviderTest, ALoadThatOutlivesTheContainerLeavesItAlone) {
    auto container = std::make_unique<Container>();
    std::shared_ptr<LlmSettingsNotifier> notifier = container->hold(llmSettingsNotifierProvider);
    container.reset();
    ASSERT_TRUE(test::spinUntil([&] { return !notifier->state().isLoading; }));
}

} // namespace llm_service_provider_test
