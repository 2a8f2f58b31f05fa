/*
 * Covers how voice settings are read from local storage, changed through the notifier and written
 * back, and how the settings screen's model reports a write that failed. Fixture tests run in a
 * temporary home with their own container. A test plants raw JSON under the notifier's key, or
 * changes a value through the notifier, then compares the settings in memory with the text now
 * stored. Planting comes before the test's first read of the settings provider.
 */
#include "core/navigation/message_bar.h"
#include "features/voice/models/voice_settings.h"
#include "features/voice/viewmodels/voice_settings_model.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/refused_writes.h"
#include "support/temp_home.h"
#include "support/voice_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace voice_settings_test {

using namespace corvanell;

namespace {

class VoiceSettingsStore : public test::TempHomeTest {
protected:
    // Storage has to finish initialising before a test touches it, so the fixture waits here.
    void SetUp() override { test::await(container.read(localStorageProvider).initialize()); }
    void TearDown() override { container.dispose(); }
    // Writes past the notifier, so a test can plant JSON that the notifier would not write itself,
    // such as a mistyped field or an array.
    void store(const QByteArray &text) {
        test::await(container.read(localStorageProvider).setString(VoiceSettingsNotifier::kStorageKey, QString::fromUtf8(text)));
    }
    // A missing key, unreadable JSON and a top-level array all come back as an empty object, so
    // this helper cannot tell them apart.
    QJsonObject stored() {
        const auto text = container.read(localStorageProvider).getString(VoiceSettingsNotifier::kStorageKey);
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }
    Container container;
};

TEST_F(VoiceSettingsStore, NothingStoredGivesTheDefaults) {
    const VoiceSettings s = container.read(voiceSettingsProvider).settings();
    EXPECT_EQ(s.wakeWord, QStringLiteral("hey corvanell"));
    EXPECT_FALSE(s.continuousListening);
    EXPECT_TRUE(s.speakReplies);
    EXPECT_DOUBLE_EQ(s.speechRate, 0.5);
    EXPECT_TRUE(s.autoSendOnPause);
    EXPECT_EQ(s.autoSendPauseMs, 1500);
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.voiceId);
}

// A fractional pause is cut, not rounded: 2000.9 gives 2000. The whole number 1 is accepted as a
// rate, and a null voice_id does not count as mistyped, or speakReplies would be back at its
// default of true.
TEST_F(VoiceSettingsStore, ReadsWhatIsThereAndDefaultsTheRest) {
    store(R"({"speak_replies": false, "auto_send_pause_ms": 2000.9, "speech_rate": 1, "voice_id": null})");
    const VoiceSettings s = container.read(voiceSettingsProvider).settings();
    EXPECT_FALSE(s.speakReplies);
    EXPECT_EQ(s.autoSendPauseMs, 2000);
    EXPECT_DOUBLE_EQ(s.speechRate, 1.0);
    EXPECT_EQ(s.wakeWord, QStringLiteral("hey corvanell"));
    EXPECT_TRUE(s.autoSendOnPause);
}

// One wrong type discards the whole object: speak_replies is valid here, yet the result equals the
// defaults, where it is true.
TEST_F(VoiceSettingsStore, AMistypedValueFallsBackWholeWithAWarning) {
    store(R"({"enabled": "yes", "speak_replies": false})");
    // Capturing starts before the provider is first read, because the warning is logged by that
    // read.
    test::LogCapture log;
    const VoiceSettings s = container.read(voiceSettingsProvider).settings();
    EXPECT_EQ(s, VoiceSettings());
    EXPECT_TRUE(log.containsPart(QStringLiteral("[WARN] [VoiceSettings] voice settings decode failed: ")));
    EXPECT_TRUE(log.containsPart(QStringLiteral(" — using defaults.")));
    // The stored text stays until the next change.
    EXPECT_EQ(stored().value(QStringLiteral("enabled")).toString(), QStringLiteral("yes"));
}

TEST_F(VoiceSettingsStore, AnArrayGivesTheDefaultsQuietly) {
    store("[1, 2]");
    test::LogCapture log;
    EXPECT_EQ(container.read(voiceSettingsProvider).settings(), VoiceSettings());
    EXPECT_FALSE(log.containsPart(QStringLiteral("decode failed")));
}

TEST_F(VoiceSettingsStore, ChangesAreSeenAtOnceAndSurviveARestart) {
    auto &notifier = container.read(voiceSettingsProvider);
    // The write is held and not awaited, so the next check sees the trimmed value while the write
    // may still be running.
    auto writing = notifier.setWakeWord(QStringLiteral("  Hello Friend  "));
    EXPECT_EQ(notifier.settings().wakeWord, QStringLiteral("Hello Friend"));  // before the write finished
    test::await(std::move(writing));
    test::await(notifier.setSpeechRate(0.8));
    test::await(notifier.setContinuousListening(true));
    const QJsonObject json = stored();
    EXPECT_FALSE(json.contains(QStringLiteral("voice_id")));
    EXPECT_EQ(json.value(QStringLiteral("wake_word")).toString(), QStringLiteral("Hello Friend"));
    // The whole object is written, not just the three changed fields: eight fields less the unset
    // voice_id make seven keys.
    EXPECT_EQ(json.keys().size(), 7);

    // A new process over the same file.
    Container again;
    test::await(again.read(localStorageProvider).initialize());
    const VoiceSettings s = again.read(voiceSettingsProvider).settings();
    EXPECT_EQ(s.wakeWord, QStringLiteral("Hello Friend"));
    EXPECT_DOUBLE_EQ(s.speechRate, 0.8);
    EXPECT_TRUE(s.continuousListening);
    again.dispose();
}

TEST_F(VoiceSettingsStore, AnEmptyWakePhraseIsStoredEmpty) {
    auto &notifier = container.read(voiceSettingsProvider);
    test::await(notifier.setWakeWord(QStringLiteral("   ")));
    EXPECT_EQ(notifier.settings().wakeWord, QString());
    EXPECT_EQ(stored().value(QStringLiteral("wake_word")).toString(), QString());
}

TEST_F(VoiceSettingsStore, ARefusedWriteKeepsTheOldValueAndTheScreenSaysItWasNotSaved) {
    test::VoiceFixture voice;
    voice.install(container);
    auto &notifier = container.read(voiceSettingsProvider);
    // A first successful write moves the rate off its default of 0.5, so keeping the old value
    // (0.8) can be told from falling back to defaults.
    ASSERT_TRUE(test::await(notifier.setSpeechRate(0.8)));
    const QJsonObject before = stored();
    ASSERT_TRUE(test::refuseWrites(container.read(localStorageProvider).filePath(), VoiceSettingsNotifier::kStorageKey));

    EXPECT_FALSE(test::await(notifier.setSpeechRate(0.3)));
    EXPECT_DOUBLE_EQ(notifier.settings().speechRate, 0.8);
    EXPECT_EQ(stored(), before);

    VoiceSettingsModel model(container);
    auto &messages = container.read(messageBarProvider);
    const QString notSaved = QStringLiteral("Voice setting not saved.");
    model.setSpeakReplies(false);
    ASSERT_TRUE(test::spinUntil([&] { return messages.lastMessage() == notSaved; }));
    EXPECT_TRUE(model.speakReplies());
    // Wake mode not stored: not started either.
    messages.show(QString());
    // The message was blanked just before, so the wait below cannot be met by the text left from
    // the previous refusal.
    model.setWakeMode(true);
    ASSERT_TRUE(test::spinUntil([&] { return messages.lastMessage() == notSaved; }));
    EXPECT_FALSE(model.wakeMode());
    EXPECT_FALSE(voice.listening());
    EXPECT_EQ(stored(), before);
}

TEST(VoiceSettingsJson, StayWithTheDeviceAcrossSignOuts) {
    EXPECT_EQ(declaredKeyScope(VoiceSettingsNotifier::kStorageKey), Scope::device);
}

// An unset id is left out of the JSON, so the round trip needs a case with the id present.
TEST(VoiceSettingsJson, KeepsTheVoiceIdWhenSet) {
    VoiceSettings s;
    s.voiceId = QStringLiteral("en-gb-1");
    EXPECT_EQ(VoiceSettings::fromJson(s.toJson()), s);
}

} // namespace

} // namespace voice_settings_test
