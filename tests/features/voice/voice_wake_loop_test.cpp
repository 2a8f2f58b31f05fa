/*
 * Drives the wake-phrase loop, one-shot listening and spoken replies with scripted engines and a
 * hand-moved clock, so no sound or real waiting is involved. A test adjusts the settings or
 * engines, starts a mode, feeds recognised text in with hear, advances the clock, then checks the
 * status, the transcript and the listening turns the recogniser was asked for. Control runs from
 * the notifier to the service and on to the engines, and results come back the same way.
 */
#include "features/voice/services/voice_service.h"
#include "features/voice/viewmodels/voice_notifier.h"
#include "support/async.h"
#include "support/timer_clock.h"
#include "support/voice_engines.h"

#include <gtest/gtest.h>
#include <memory>

namespace voice_wake_loop_test {

using namespace corvanell;
using namespace std::chrono_literals;

namespace {

// A voice service over scripted engines, the notifier over it, and a clock
// that moves only when told.
class WakeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        auto recognizer = std::make_unique<test::ScriptedRecognizer>();
        auto synthesizer = std::make_unique<test::ScriptedSynthesizer>();
        // The raw pointers are taken before the moves empty the unique_ptrs. The service owns the
        // engines from then on, so stt and tts are valid only while it lives.
        stt = recognizer.get();
        tts = synthesizer.get();
        service = std::make_unique<VoiceService>(std::move(recognizer), std::move(synthesizer), clock);
    }
    // Built at the first call and not in SetUp, so a test can first mark the engines as not ready
    // or still loading. Every later call returns the same notifier.
    VoiceNotifier &notifier() {
        if (!m_notifier) {
            // The callback hands out the fixture's current settings each time it is called, so a
            // test can change a field between two calls without rebuilding the notifier.
            m_notifier = std::make_unique<VoiceNotifier>(*service, [this] { return settings; }, clock);
            test::drainEvents();  // the engines start after the notifier is built
        }
        return *m_notifier;
    }
    VoiceStatus status() { return notifier().state().status; }
    // Switches the wake-phrase mode on as the settings screen does.
    void startWakeMode() {
        // The flag must be set before the call: with continuous listening off, startWakeWordMode
        // leaves the status idle.
        settings.continuousListening = true;
        test::await(notifier().startWakeWordMode());
    }

    test::TimerClock clock;
    VoiceSettings settings;
    test::ScriptedRecognizer *stt = nullptr;
    test::ScriptedSynthesizer *tts = nullptr;
    std::unique_ptr<VoiceService> service;
    // Declared last so that it is destroyed first: it works on the service by reference, and its
    // callback reads settings.
    std::unique_ptr<VoiceNotifier> m_notifier;
};

TEST_F(WakeLoop, AFinalResultSendsTheCommandWithItsCaseAndComma) {
    QObject chat;
    QStringList sent;
    notifier().setTranscriptHandler(&chat, [&](QString text) { sent.append(text); });
    startWakeMode();
    ASSERT_EQ(status(), VoiceStatus::waitingForWakeWord);
    ASSERT_EQ(stt->turns.size(), 1);
    EXPECT_EQ(stt->turns[0].listenFor, 30'000ms);
    // A wake window is not cancelled by an error, unlike a one-shot turn, which asks for
    // cancelOnError.
    EXPECT_FALSE(stt->turns[0].cancelOnError);

    stt->hear(QStringLiteral("HEY Corvanell, Open My Calendar"), false);  // partial: shown, never sent
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(notifier().state().transcript, QStringLiteral("HEY Corvanell, Open My Calendar"));
    EXPECT_EQ(status(), VoiceStatus::waitingForWakeWord);

    // The phrase matches whatever its case. The outer spaces go and the 13 characters of "HEY
    // Corvanell" are cut, which leaves ", Open My Calendar" with its comma and capitals.
    stt->hear(QStringLiteral("  HEY Corvanell, Open My Calendar  "), true);
    EXPECT_EQ(sent, QStringList{QStringLiteral(", Open My Calendar")});
    EXPECT_EQ(status(), VoiceStatus::listening);
    EXPECT_EQ(notifier().state().transcript, QStringLiteral(", Open My Calendar"));
    EXPECT_EQ(stt->stops, 1);

    clock.advance(500ms);  // back to waiting
    EXPECT_EQ(status(), VoiceStatus::waitingForWakeWord);
    EXPECT_EQ(notifier().state().transcript, QString());
    clock.advance(500ms);  // a new window a second after the command
    EXPECT_EQ(stt->turns.size(), 2);
    EXPECT_TRUE(stt->listening);
}

// The phrase still wakes the loop and shows as listening, but an empty remainder is not passed to
// the handler. The status falls back to waiting after the same 500 ms as with a command.
TEST_F(WakeLoop, ThePhraseAloneSendsNothing) {
    QObject chat;
    QStringList sent;
    notifier().setTranscriptHandler(&chat, [&](QString text) { sent.append(text); });
    startWakeMode();
    stt->hear(QStringLiteral("hey corvanell"), true);
    EXPECT_EQ(status(), VoiceStatus::listening);
    EXPECT_TRUE(sent.isEmpty());
    clock.advance(500ms);
    EXPECT_EQ(status(), VoiceStatus::waitingForWakeWord);
}

TEST_F(WakeLoop, WordsWithoutThePhraseAreShownNotSent) {
    QObject chat;
    QStringList sent;
    notifier().setTranscriptHandler(&chat, [&](QString text) { sent.append(text); });
    startWakeMode();
    stt->hear(QStringLiteral("what a nice day"), true);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(notifier().state().transcript, QStringLiteral("what a nice day"));
    // No stop was asked for: without the phrase, even a final result leaves the current window
    // open.
    EXPECT_EQ(stt->stops, 0);
}

TEST_F(WakeLoop, AWindowThatEndsIsReopenedUntilTheModeStops) {
    startWakeMode();
    // The periodic check opens a window only when the recogniser has stopped listening, so a check
    // during an open turn adds none.
    clock.advance(2s);  // still listening: nothing new
    EXPECT_EQ(stt->turns.size(), 1);
    stt->endTurn();     // the 30-second window ran out
    clock.advance(2s);
    EXPECT_EQ(stt->turns.size(), 2);
    stt->endTurn();
    clock.advance(2s);
    EXPECT_EQ(stt->turns.size(), 3);

    test::await(notifier().stopWakeWordMode());
    EXPECT_EQ(status(), VoiceStatus::idle);
    EXPECT_FALSE(stt->listening);
    clock.advance(60s);
    EXPECT_EQ(stt->turns.size(), 3);
    // Stopping must also cancel the scheduled check, or the loop would reopen a window later and a
    // timer would stay pending.
    EXPECT_EQ(clock.pending(), 0);
}

TEST_F(WakeLoop, StoppingAndStartingAgainKeepsOneRestartCheck) {
    startWakeMode();
    test::await(notifier().stopWakeWordMode());
    startWakeMode();
    // One turn from each start. Had the first start's check survived the stop, two chains would
    // now be running and two timers would be pending at the end.
    EXPECT_EQ(stt->turns.size(), 2);
    stt->endTurn();
    clock.advance(2s);
    EXPECT_EQ(stt->turns.size(), 3);
    stt->endTurn();
    clock.advance(2s);
    EXPECT_EQ(stt->turns.size(), 4);  // one window per check, not one per chain
    EXPECT_EQ(clock.pending(), 1);
}

TEST_F(WakeLoop, OffOrAlreadyWaitingChangesNothing) {
    test::await(notifier().startWakeWordMode());  // continuous listening is off
    EXPECT_EQ(status(), VoiceStatus::idle);
    EXPECT_TRUE(stt->turns.isEmpty());
    startWakeMode();
    // The second start finds the mode already waiting and opens no further window.
    startWakeMode();
    EXPECT_EQ(stt->turns.size(), 1);
}

TEST_F(WakeLoop, AnEmptyWakePhraseNeverStartsTheMode) {
    for (const QString &phrase : {QString(), QStringLiteral("   ")}) {
        settings.wakeWord = phrase;
        // This also switches continuous listening on, so the blank phrase is the only reason left
        // for the mode to stay idle.
        startWakeMode();
        EXPECT_EQ(status(), VoiceStatus::idle);
        EXPECT_TRUE(stt->turns.isEmpty());
        // Nor does the service start a loop that every utterance would trigger.
        bool woke = false;
        std::function<void(QString)> onWake = [&](QString) { woke = true; };
        // Calls the service directly, past the notifier, to show that the service refuses a blank
        // phrase on its own.
        test::await(service->startWakeWordListening(std::move(onWake), phrase));
        EXPECT_FALSE(service->wakeLoopActive());
        EXPECT_TRUE(stt->turns.isEmpty());
        stt->hear(QStringLiteral("anything at all"), true);
        EXPECT_FALSE(woke);
    }
}

TEST_F(WakeLoop, TheHandlerGoesWithItsChat) {
    QStringList sent;
    startWakeMode();
    {
        // The chat is the handler's context object and is destroyed at the end of this block, so
        // the phrase heard afterwards must not reach the lambda.
        QObject chat;
        notifier().setTranscriptHandler(&chat, [&](QString text) { sent.append(QStringLiteral("closed: ") + text); });
    }
    stt->hear(QStringLiteral("hey corvanell what's the time"), true);
    EXPECT_TRUE(sent.isEmpty());

    // A newer chat takes over; the older one leaving does not drop it.
    auto older = std::make_unique<QObject>();
    QObject newer;
    notifier().setTranscriptHandler(older.get(), [&](QString text) { sent.append(QStringLiteral("older: ") + text); });
    notifier().setTranscriptHandler(&newer, [&](QString text) { sent.append(QStringLiteral("newer: ") + text); });
    older.reset();
    // Lets the loop finish with the previous command: 500 ms to return to waiting and 500 ms more
    // until a new window opens.
    clock.advance(1s);
    stt->hear(QStringLiteral("hey corvanell remind me"), true);
    EXPECT_EQ(sent, QStringList{QStringLiteral("newer: remind me")});
}

TEST_F(WakeLoop, NoEngineMeansUnavailableWithTheReason) {
    // Set before the first status() call, because that call builds the notifier and starts the
    // engines.
    stt->ready = false;
    tts->ready = false;
    EXPECT_EQ(status(), VoiceStatus::unavailable);
    EXPECT_EQ(notifier().state().lastError, VoiceNotifier::kUnavailableText);
    EXPECT_TRUE(notifier().state().lastError->contains(QStringLiteral("system speech settings")));
    startWakeMode();
    test::await(notifier().startListening());
    EXPECT_TRUE(stt->turns.isEmpty());
    // With no turn under way, stopping still completes and gives an empty text.
    EXPECT_EQ(test::await(notifier().stopListening()), QString());
    test::await(notifier().stopWakeWordMode());  // switching the mode off keeps the reason
    EXPECT_EQ(status(), VoiceStatus::unavailable);
    EXPECT_EQ(notifier().state().lastError, VoiceNotifier::kUnavailableText);
}

TEST_F(WakeLoop, ListeningAskedWhileTheEnginesStartBeginsOnceTheyAreReady) {
    stt->loading = true;
    EXPECT_EQ(status(), VoiceStatus::initialising);
    // The request is kept pending, not refused: no turn opens until finishLoading, and only then
    // can the future complete.
    auto listening = notifier().startListening();
    EXPECT_TRUE(stt->turns.isEmpty());
    EXPECT_EQ(status(), VoiceStatus::initialising);
    stt->finishLoading();
    test::await(std::move(listening));
    EXPECT_EQ(stt->turns.size(), 1);
    EXPECT_EQ(status(), VoiceStatus::listening);
}

TEST_F(WakeLoop, OneShotListeningUsesThePauseAndStopsOnce) {
    settings.autoSendPauseMs = 900;
    test::await(notifier().startListening());
    ASSERT_EQ(stt->turns.size(), 1);
    EXPECT_EQ(stt->turns[0].pauseFor, 900ms);
    EXPECT_TRUE(stt->turns[0].cancelOnError);
    test::await(notifier().startListening());  // already listening: no second turn
    EXPECT_EQ(stt->turns.size(), 1);
    QStringList finals;
    QObject::connect(service.get(), &VoiceService::finalTranscript, [&](const QString &t) { finals.append(t); });
    stt->hear(QStringLiteral("book a"), false);
    stt->hear(QStringLiteral("book a table"), true);
    // Only the final text is signalled; the partial "book a" is not.
    EXPECT_EQ(finals, QStringList{QStringLiteral("book a table")});
    EXPECT_EQ(test::await(notifier().stopListening()), QStringLiteral("book a table"));
    EXPECT_EQ(status(), VoiceStatus::idle);
    EXPECT_EQ(notifier().state().transcript, QStringLiteral("book a table"));

    settings.autoSendOnPause = false;
    test::await(notifier().startListening());
    // Index 1 is the second turn, since the repeated start above opened none. With auto-send off
    // no pause is passed at all, rather than a zero one.
    EXPECT_FALSE(stt->turns[1].pauseFor);
}

TEST_F(WakeLoop, SpokenRepliesFollowTheSettings) {
    test::await(notifier().speakReply(QStringLiteral("Hello there")));
    EXPECT_EQ(tts->spoken, QStringList{QStringLiteral("Hello there")});
    // With no arguments given, the rate comes from the settings, whose default is 0.5.
    EXPECT_EQ(tts->rates, QList<double>{0.5});
    EXPECT_EQ(tts->pitches, QList<double>{1.0});
    EXPECT_TRUE(tts->selected.isEmpty());
    EXPECT_EQ(status(), VoiceStatus::idle);

    // The last argument is the rate for this one reply and takes precedence over the 0.5 in the
    // settings.
    test::await(notifier().speakReply(QStringLiteral("Again"), QStringLiteral("Alba"), QString(), 1.2, 0.7));
    EXPECT_TRUE(tts->selected.isEmpty());  // a name without a locale keeps the current voice
    EXPECT_EQ(tts->rates.last(), 0.7);
    test::await(notifier().speakReply(QStringLiteral("   ")));
    EXPECT_EQ(tts->spoken.size(), 2);  // blank text says nothing

    settings.speakReplies = false;
    test::await(notifier().speakReply(QStringLiteral("Quiet")));
    EXPECT_EQ(tts->spoken.size(), 2);
}

TEST_F(WakeLoop, VoicesNeedANameAndALocaleAndComeSorted) {
    // Only two of the five entries are usable: Bob has no locale, 3 is not a map, and alex has a
    // number as its locale. Sorting goes by name, since by locale en-GB would come before en-US.
    tts->voiceList = {QVariantMap{{"name", "zoe"}, {"locale", "en-GB"}}, QVariantMap{{"name", "Bob"}},
                      QVariantMap{{"name", "Alba"}, {"locale", "en-US"}}, QVariant(3),
                      QVariantMap{{"name", "alex"}, {"locale", 7}}};
    // Called for its side effect: it builds the notifier, which starts the engines before the
    // voices are listed.
    notifier();
    const QList<VoiceInfo> voices = test::await(service->listVoices());
    EXPECT_EQ(voices, (QList<VoiceInfo>{{"en-US", "Alba"}, {"en-GB", "zoe"}}));
}

} // namespace

} // namespace voice_wake_loop_test
