/*
 * Checks which service answers for a model id, which models the agent picker offers and when a
 * model is reported as orphaned, all depending on the configured API keys. The tests go through
 * the app's Container with the settings and the clock overridden, so the registry, resolver and
 * picker are the real ones. Fixture prepares storage before anything is read, and can put a cached
 * catalogue there first. The last test changes the keys of a living container to show that
 * resolved services are rebuilt.
 */
#include "shared/services/llm/claude_provider.h"
#include "shared/services/llm/fallback_llm_service.h"
#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/mock_llm_service.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace provider_registry_test {

using namespace corvanell;

namespace {

LlmSettings settingsWith(QList<QPair<QString, QString>> keys) { return LlmSettings{std::move(keys), false, {}}; }

QStringList idsOf(const QList<AvailableModel> &models) {
    QStringList out;
    for (const auto &m : models) out << m.id;
    return out;
}

// Takes the expected ids from the curated list itself, so adding a curated model does not break
// these tests.
QStringList curatedIds(const QString &provider) { return idsOf(curatedModelsOf(provider)); }

// A container with fixed key settings and a preferences store in a temp home.
struct Fixture {
    // Declared before the container, so the temporary home is created first and outlives it.
    test::TempHome home;
    Container container;
    // The overrides must be in place before the first read, and the storage must be initialised
    // and filled before the picker looks for a cached catalogue.
    explicit Fixture(QList<QPair<QString, QString>> keys, std::optional<QString> cachedCatalogue = std::nullopt) {
        container.overrideWith(llmSettingsProvider, [keys](Ref &) {
            return std::make_unique<LlmSettings>(settingsWith(keys));
        });
        container.overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<test::ManualClock>();
        });
        auto &storage = container.read(localStorageProvider);
        test::await(storage.initialize());
        if (cachedCatalogue) test::await(storage.setString(ModelCatalogueRefresher::kStorageKey, *cachedCatalogue));
    }
    // Disposes of the container while the home folder still exists, since members are destroyed
    // only after this body.
    ~Fixture() { container.dispose(); }
    // Works out the provider from the concrete type: a MockLlmService means that no key applies,
    // and a real provider sits inside a FallbackLlmService, whose inner service gives the id. The
    // result "?" matches no expectation, so an unexpected type fails the comparison. The inner
    // service must be an LlmProvider, as its id is read without a check.
    QString providerFor(const QString &modelId) {
        auto &service = container.read(resolvedLlmServiceProvider, modelId);
        if (dynamic_cast<MockLlmService *>(&service)) return "mock";
        auto *retry = dynamic_cast<FallbackLlmService *>(&service);
        if (!retry) return "?";
        return std::dynamic_pointer_cast<LlmProvider>(retry->inner())->id();
    }
};

} // namespace

// With only an Anthropic key, gpt-5.4 is still served, by Anthropic, but is reported as an orphan
// that belongs to OpenRouter. "my-own-model" is not reported, because it has no known provider to
// miss. With both keys, unknown and empty ids go to Anthropic although the OpenRouter key is
// listed first. Without keys everything is mocked and nothing counts as an orphan.
TEST(ProviderRegistryTest, ResolutionPickerAndOrphanByConfiguredKeys) {
    const QString anthropicLabel = "Anthropic (Claude)";
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> keys;
        QList<QPair<QString, QString>> served;  // model id -> provider id or "mock"
        // Compared in order: Anthropic's models come before OpenRouter's, whatever the order of
        // the keys.
        QStringList picker;
        // An absent value means that no notice is due. Otherwise it holds the provider the model
        // belongs to and the label of the one serving it instead.
        QList<QPair<QString, std::optional<OrphanProviderInfo>>> orphans;
    } cases[] = {
        {"no keys",
         {},
         {{"claude-opus-4-7", "mock"}, {"gpt-5.4", "mock"}, {"", "mock"}},
         idsOf(curatedModels()),
         {{"gpt-5.4", std::nullopt}, {"claude-sonnet-4-6", std::nullopt}}},
        {"anthropic only",
         {{"anthropic", "sk-a"}},
         {{"gpt-5.4", "anthropic"}, {"claude-haiku-4-5", "anthropic"}},
         curatedIds("Anthropic"),
         {{"gpt-5.4", OrphanProviderInfo{"OpenRouter", anthropicLabel}},
          {"claude-opus-4-7", std::nullopt},
          {"my-own-model", std::nullopt}}},
        {"anthropic and openrouter",
         {{"openrouter", "sk-r"}, {"anthropic", "sk-a"}},
         {{"claude-haiku-4-5", "anthropic"},
          {"gemini-3.1-pro", "openrouter"},
          {"not-a-curated-model", "anthropic"},
          {"", "anthropic"}},
         curatedIds("Anthropic") + curatedIds("OpenRouter"),
         {{"gpt-5.4", std::nullopt}, {"claude-haiku-4-5", std::nullopt}}},
        {"openai only",
         {{"openai", "sk-o"}},
         {{"claude-sonnet-4-6", "openai"}, {"gemini-3.1-flash", "openai"}, {"gpt-4o", "openai"}},
         {},
         {{"claude-sonnet-4-6", OrphanProviderInfo{"Anthropic", "OpenAI"}},
          {"llama-4-scout", OrphanProviderInfo{"OpenRouter", "OpenAI"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the container keeps what it has resolved for one set
        // of keys.
        Fixture f(c.keys);
        for (const auto &[model, provider] : c.served) EXPECT_EQ(f.providerFor(model), provider) << model.toStdString();
        EXPECT_EQ(idsOf(f.container.read(agentPickerModelsProvider)), c.picker);
        const auto &registry = f.container.read(llmProviderRegistryProvider);
        for (const auto &[model, orphan] : c.orphans)
            EXPECT_EQ(orphanProviderDescription(model, registry), orphan) << model.toStdString();
    }
}

// The picker filters a cached catalogue to the configured providers, and
// falls back to the providers' curated models when the filter leaves nothing.
TEST(ProviderRegistryTest, PickerReadsTheCachedCatalogue) {
    // Both entries belong to Anthropic, so one cache serves both halves: an Anthropic key keeps
    // them all, and an OpenRouter key filters them all out.
    const QString cache =
        R"({"fetched_at":"2026-12-01T10:00:00.000","models":[)"
        R"({"id":"claude-x","display_name":"Claude X","provider":"Anthropic","context_window":1,"cost_per_1k_input":0,"cost_per_1k_output":0,"tagline":""},)"
        R"({"id":"claude-haiku-4-5","display_name":"Haiku","provider":"Anthropic","context_window":1,"cost_per_1k_input":0,"cost_per_1k_output":0,"tagline":""}]})";
    {
        Fixture f({{"anthropic", "sk-a"}}, cache);
        // Exactly the two cached ids in their cached order: the other curated Anthropic models are
        // not added when the filter leaves something.
        EXPECT_EQ(idsOf(f.container.read(agentPickerModelsProvider)), (QStringList{"claude-x", "claude-haiku-4-5"}));
    }
    {
        Fixture f({{"openrouter", "sk-r"}}, cache);
        EXPECT_EQ(idsOf(f.container.read(agentPickerModelsProvider)), curatedIds("OpenRouter"));
    }
}

// A new key rebuilds the registry, the router and every resolved service.
TEST(ProviderRegistryTest, ResolvedServicesFollowTheKeys) {
    // Set up by hand and not through Fixture, whose override holds a fixed copy of the keys, while
    // this test has to change them later.
    test::TempHome home;
    Container container;
    // Shared with the override below, which copies the list each time the settings are built, so
    // an appended key is seen at the next build.
    auto keys = std::make_shared<QList<QPair<QString, QString>>>();
    container.overrideWith(llmSettingsProvider, [keys](Ref &) {
        return std::make_unique<LlmSettings>(settingsWith(*keys));
    });
    auto *before = &container.read(resolvedLlmServiceProvider, QString("claude-opus-4-7"));
    EXPECT_NE(dynamic_cast<MockLlmService *>(before), nullptr);
    // The same address shows that a second read gives the cached service and builds no new one.
    EXPECT_EQ(before, &container.read(resolvedLlmServiceProvider, QString("claude-opus-4-7")));
    keys->append(qMakePair(QString("anthropic"), QString("sk-a")));
    // Appending to the list alone changes nothing for settings already built; this makes the
    // container build them again, together with what depends on them. The pointer in before must
    // not be followed from here on, as its service may be gone.
    container.invalidate(llmSettingsProvider);
    auto *after = dynamic_cast<FallbackLlmService *>(&container.read(resolvedLlmServiceProvider, QString("claude-opus-4-7")));
    // Stops here on null, because the next line goes through the pointer to the provider inside
    // the wrapper.
    ASSERT_NE(after, nullptr);
    EXPECT_NE(dynamic_cast<ClaudeProvider *>(after->inner().get()), nullptr);
    container.dispose();
}

} // namespace provider_registry_test
