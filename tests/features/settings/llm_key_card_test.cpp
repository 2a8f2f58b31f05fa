#include "core/di/container.h"
#include "core/navigation/message_bar.h"
#include "core/platform/app_modules.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "features/settings/viewmodels/llm_key_card_model.h"
#include "shared/services/llm/curated_models.h"
#include "shared/services/llm/llm_settings.h"
#include "shared/services/llm/model_catalogue.h"
#include "shared/services/llm/openai_provider.h"
#include "support/async.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace llm_key_card_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// One key card over the real keyring and the app's stores in a temporary home.
class LlmKeyCardTest : public TempHomeTest {
protected:
    void SetUp() override {
        await(container.read(localStorageProvider).initialize());
        for (const char *id : {"anthropic", "openai", "openrouter"}) await(keyring.remove(storageKeyForProvider(id)));
    }
    void TearDown() override {
        for (const char *id : {"anthropic", "openai", "openrouter"}) await(keyring.remove(storageKeyForProvider(id)));
        container.dispose();
    }
    std::unique_ptr<LlmKeyCardModel> card(const QString &id, const QString &label) {
        auto model = std::make_unique<LlmKeyCardModel>(container);
        model->setProviderId(id);
        model->setLabel(label);
        EXPECT_TRUE(spinUntil([&] { return !model->loading(); }));
        return model;
    }
    std::optional<QString> stored(const QString &id) { return await(keyring.read(storageKeyForProvider(id))); }
    QString lastMessage() { return container.read(messageBarProvider).lastMessage(); }

    SecureStorageService keyring;
    Container container;
};

} // namespace

TEST_F(LlmKeyCardTest, AKeyIsStoredTrimmedShownMaskedAndRemovedAgain) {
    auto anthropic = card("anthropic", "Anthropic (Claude)");
    EXPECT_FALSE(anthropic->hasKey());
    QSignalSpy saved(anthropic.get(), &LlmKeyCardModel::saved);

    EXPECT_TRUE(await(anthropic->saveKeyTask("  sk-ant-api03-abcdefghij-1234  ")));
    EXPECT_EQ(stored("anthropic"), QStringLiteral("sk-ant-api03-abcdefghij-1234"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Anthropic (Claude) key saved."));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(anthropic->hasKey());
    EXPECT_EQ(anthropic->maskedKey(), QStringLiteral("sk-ant-api") + QString(10, QChar(0x2022)) + "1234");
    EXPECT_FALSE(anthropic->busy());

    // The other cards see their own keys only.
    auto openai = card("openai", "OpenAI (GPT direct)");
    EXPECT_FALSE(openai->hasKey());

    await(anthropic->clearKeyTask());
    EXPECT_EQ(lastMessage(), QStringLiteral("Anthropic (Claude) key removed."));
    EXPECT_EQ(stored("anthropic"), std::nullopt);
    EXPECT_FALSE(anthropic->hasKey());
}

TEST_F(LlmKeyCardTest, ABlankFieldDoesNothing) {
    auto openai = card("openai", "OpenAI (GPT direct)");
    for (const QString &text : {QString(), QStringLiteral("   "), QStringLiteral("\t\n ")}) {
        EXPECT_FALSE(openai->saveKey(text));
        EXPECT_FALSE(openai->busy());
    }
    EXPECT_EQ(lastMessage(), QString());
    EXPECT_EQ(stored("openai"), std::nullopt);
}

TEST_F(LlmKeyCardTest, TheCardIsBusyWhileASaveRuns) {
    auto openrouter = card("openrouter", "OpenRouter (GPT, Gemini, Llama, ...)");
    auto task = openrouter->saveKeyTask("sk-or-v1-0123456789");
    EXPECT_TRUE(openrouter->busy());
    // A second press while busy starts nothing.
    EXPECT_FALSE(openrouter->saveKey("sk-or-v1-other"));
    EXPECT_TRUE(await(std::move(task)));
    EXPECT_FALSE(openrouter->busy());
    EXPECT_EQ(stored("openrouter"), QStringLiteral("sk-or-v1-0123456789"));
}

TEST_F(LlmKeyCardTest, RefreshTexts) {
    EXPECT_EQ(refreshedModelsText(1), QStringLiteral("Refreshed \u2014 1 model available."));
    EXPECT_EQ(refreshedModelsText(0), QStringLiteral("Refreshed \u2014 0 models available."));

    // A card whose provider the registry does not hold.
    auto openai = card("openai", "OpenAI (GPT direct)");
    await(openai->refreshModelsTask());
    EXPECT_EQ(lastMessage(), QStringLiteral("Provider not registered yet \u2014 try again in a second."));
    EXPECT_FALSE(openai->refreshing());

    ScriptedHttpServer models;
    ASSERT_TRUE(models.listen());
    qputenv("OPENAI_BASE_URL", models.baseUrl().toString().toUtf8());
    models.route("GET", "/v1/models",
                 ScriptedResponse::json(200, R"({"data":[{"id":"gpt-test-new","owned_by":"openai"}]})"));
    ASSERT_TRUE(await(openai->saveKeyTask("sk-proj-refresh-test")));
    const QList<AvailableModel> live = await(OpenAIProvider("sk-proj-refresh-test").fetchAvailableModels());
    await(openai->refreshModelsTask());
    EXPECT_EQ(lastMessage(), refreshedModelsText(mergeWithCurated(live).size()));
    EXPECT_EQ(models.requests().last().header("authorization"), QByteArray("Bearer sk-proj-refresh-test"));

    // A provider that lists nothing still reports the curated models.
    models.route("GET", "/v1/models", ScriptedResponse::json(200, R"({"data":[]})"));
    await(openai->refreshModelsTask());
    EXPECT_EQ(lastMessage(), refreshedModelsText(curatedModels().size()));
    qunsetenv("OPENAI_BASE_URL");
}

// Without a working keyring the save fails: the card says so and keeps what
// was typed; the settings' error shows on every card.
TEST(LlmKeyCardFailure, AFailedSaveIsShownAsAFailure) {
    TempHome home;
    QTemporaryDir empty;
    const ScopedAppModuleDirs broken({empty.path()});
    Container container;
    await(container.read(localStorageProvider).initialize());
    LlmKeyCardModel anthropic(container);
    anthropic.setProviderId("anthropic");
    anthropic.setLabel("Anthropic (Claude)");
    LlmKeyCardModel openai(container);
    openai.setProviderId("openai");
    ASSERT_TRUE(spinUntil([&] { return !anthropic.loading(); }));
    QSignalSpy saved(&anthropic, &LlmKeyCardModel::saved);

    EXPECT_FALSE(await(anthropic.saveKeyTask("sk-ant-never-stored")));
    EXPECT_EQ(container.read(messageBarProvider).lastMessage(), QStringLiteral("Anthropic (Claude) key not saved."));
    EXPECT_EQ(saved.count(), 0);  // the field keeps the key for another try
    EXPECT_FALSE(anthropic.hasKey());
    EXPECT_TRUE(anthropic.errorMessage().startsWith(QStringLiteral("Failed to save: "))) << anthropic.errorMessage().toStdString();
    EXPECT_EQ(openai.errorMessage(), anthropic.errorMessage());
    EXPECT_FALSE(anthropic.busy());
    container.dispose();
}

} // namespace llm_key_card_test
