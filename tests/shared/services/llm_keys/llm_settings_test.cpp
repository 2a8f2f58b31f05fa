#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/llm_settings.h"
#include "support/async.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace llm_settings_test {

using namespace corvanell;

namespace {

const QStringList kProviders{"anthropic", "openai", "openrouter"};

void clearStoredKeys() {
    SecureStorageService store;
    for (const auto &id : kProviders) test::await(store.remove(storageKeyForProvider(id)));
}

// A container whose key settings have finished loading from the keyring.
struct LoadedSettings {
    Container container;
    LoadedSettings() {
        container.read(llmSettingsProvider);
        EXPECT_TRUE(test::spinUntil([&] { return !container.read(llmSettingsProvider).isLoading; }));
    }
    ~LoadedSettings() { container.dispose(); }
    LlmSettingsNotifier &notifier() { return container.read(llmSettingsNotifierProvider); }
    const LlmSettings &state() { return container.read(llmSettingsProvider); }
    std::optional<QString> stored(const QString &id) {
        return test::await(container.read(secureStorageProvider).read(storageKeyForProvider(id)));
    }
};

} // namespace

// Saving trims, a blank key deletes, and the masked form hides all but the
// ends of a long key; every case goes through the real keyring.
TEST(LlmSettingsTest, SaveTrimDeleteAndMask) {
    clearStoredKeys();
    LoadedSettings s;
    EXPECT_TRUE(s.state().apiKeys.isEmpty());
    EXPECT_FALSE(s.state().hasKey());
    EXPECT_FALSE(s.state().apiKey().has_value());
    for (const auto &id : kProviders) EXPECT_EQ(s.state().maskedKeyFor(id), "");

    const QString bullets8(8, QChar(0x2022));
    const QString bullets10(10, QChar(0x2022));
    struct Case {
        const char *name;
        QString typed;
        std::optional<QString> stored;
        QString masked;
    } cases[] = {
        {"trimmed", "  sk-ant-abcdefghij-1234 \t", "sk-ant-abcdefghij-1234", "sk-ant-abc" + bullets10 + "1234"},
        {"11 characters", "sk-12345678", "sk-12345678", bullets8},
        {"14 characters", "sk-12345678901", "sk-12345678901", bullets8},
        {"15 characters", "abcdefghijKLMNO", "abcdefghijKLMNO", "abcdefghij" + bullets10 + "LMNO"},
        {"40 characters", "0123456789abcdefghijklmnopqrstuvwxyzWXYZ", "0123456789abcdefghijklmnopqrstuvwxyzWXYZ",
         "0123456789" + bullets10 + "WXYZ"},
        {"blank deletes", "   ", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(test::await(s.notifier().setProviderKey("anthropic", c.typed)));
        EXPECT_EQ(s.stored("anthropic"), c.stored);
        EXPECT_EQ(s.state().getKey("anthropic"), c.stored);
        EXPECT_EQ(s.state().maskedKeyFor("anthropic"), c.masked);
        EXPECT_EQ(s.state().hasKey(), c.stored.has_value());
        EXPECT_FALSE(s.state().isLoading);
    }

    // clearProviderKey deletes exactly as a blank save does.
    EXPECT_TRUE(test::await(s.notifier().setProviderKey("openai", "sk-openai")));
    EXPECT_TRUE(test::await(s.notifier().clearProviderKey("openai")));
    EXPECT_EQ(s.stored("openai"), std::nullopt);
    EXPECT_FALSE(s.state().hasProviderKey("openai"));
    clearStoredKeys();
}

// Loaded keys keep the order anthropic, openrouter, openai; a new id comes
// after them and a replaced key keeps its place. Two saves started together
// both land.
TEST(LlmSettingsTest, OrderOfConfiguredProviders) {
    clearStoredKeys();
    {
        SecureStorageService store;
        test::await(store.write(storageKeyForProvider("openai"), "sk-o"));
        test::await(store.write(storageKeyForProvider("anthropic"), "sk-a"));
    }
    LoadedSettings s;
    EXPECT_EQ(s.state().configuredProviderIds(), (QStringList{"anthropic", "openai"}));
    auto first = s.notifier().setProviderKey("openrouter", "sk-r");
    auto second = s.notifier().setProviderKey("anthropic", "sk-a2");
    EXPECT_TRUE(test::await(std::move(first)));
    EXPECT_TRUE(test::await(std::move(second)));
    EXPECT_EQ(s.state().configuredProviderIds(), (QStringList{"anthropic", "openai", "openrouter"}));
    EXPECT_EQ(s.state().apiKey(), "sk-a2");
    // The registry keeps its own order whatever the order of saving.
    QStringList ids;
    for (const auto &p : s.container.read(llmProviderRegistryProvider).providers()) ids << p->id();
    EXPECT_EQ(ids, (QStringList{"anthropic", "openai", "openrouter"}));
    clearStoredKeys();
}

// Runs inside a child process whose D-Bus session address leads nowhere.
TEST(LlmSettingsTest, NoKeyringChild) {
    if (qEnvironmentVariable("CORVANELL_SECURE_CHILD") != "1") GTEST_SKIP() << "runs as a child process only";
    test::LogCapture logs;
    Container container;
    container.read(llmSettingsProvider);
    ASSERT_TRUE(test::spinUntil([&] { return !container.read(llmSettingsProvider).isLoading; }, 60000));
    const LlmSettings loaded = container.read(llmSettingsProvider);
    ASSERT_TRUE(loaded.errorMessage.has_value());
    EXPECT_TRUE(loaded.errorMessage->startsWith("Failed to load: ")) << loaded.errorMessage->toStdString();
    EXPECT_TRUE(logs.contains("[ERROR] [LlmSettings] Failed to load API keys"));

    const bool saved =
        test::await(container.read(llmSettingsNotifierProvider).setProviderKey("anthropic", "sk-ant-never"));
    EXPECT_FALSE(saved);
    const LlmSettings &after = container.read(llmSettingsProvider);
    EXPECT_FALSE(after.hasKey());
    EXPECT_TRUE(after.apiKeys.isEmpty());
    ASSERT_TRUE(after.errorMessage.has_value());
    EXPECT_TRUE(after.errorMessage->startsWith("Failed to save: ")) << after.errorMessage->toStdString();
    EXPECT_TRUE(logs.contains("[ERROR] [LlmSettings] Failed to save key for anthropic"));
    // No line carries the key itself.
    for (const auto &e : logs.entries()) EXPECT_FALSE(e.line.contains("sk-ant-never") || e.error.contains("sk-ant-never"));
    container.dispose();
}

// Without a keyring a save reports failure and the settings say so.
TEST(LlmSettingsTest, FailedSaveIsReportedAsAFailure) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANELL_SECURE_CHILD", "1");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanell-no-bus");
    env.remove("GNOME_KEYRING_CONTROL");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LlmSettingsTest.NoKeyringChild", "--gtest_brief=0"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace llm_settings_test
