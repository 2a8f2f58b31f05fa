#include "features/voice/services/qt_speech_synthesizer.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace qt_speech_synthesizer_test {

using namespace corvanell;

// Starting voice picks the engine and starts nothing: the engine (for
// speech-dispatcher a child process) starts at the first use.
TEST(QtSpeechSynthesizer, StartsTheEngineAtFirstUseNotAtInitialise) {
    // flite speaks in the process: no service to start, so it runs here.
    QtSpeechSynthesizer synth(QStringLiteral("flite"));
    if (!synth.initialize()) GTEST_SKIP() << "the flite speech plugin is not installed";
    EXPECT_FALSE(synth.engineStarted());
    // Settings given before the first use wait for the engine.
    synth.setRate(0.75);
    synth.setPitch(1.25);
    synth.stop();  // nothing to stop yet, and it starts nothing
    EXPECT_FALSE(synth.engineStarted());

    // The list is awaited: the engine starts on its thread meanwhile.
    auto listing = synth.voices();
    EXPECT_TRUE(synth.engineStarted());
    const QVariantList voices = test::await(std::move(listing));
    EXPECT_FALSE(voices.isEmpty());
    EXPECT_TRUE(synth.initialize());  // again: the started engine is kept
}

// The engine starts and speaks on a thread of its own (speech-dispatcher's
// start forks the process), and every call still reaches it in order: a
// voice chosen and a reply spoken right after the first use, a stop, and a
// synthesiser dropped while it speaks.
TEST(QtSpeechSynthesizer, TheEngineLivesOffTheUiThreadAndTakesCallsInOrder) {
    {
        QtSpeechSynthesizer synth(QStringLiteral("flite"));
        if (!synth.initialize()) GTEST_SKIP() << "the flite speech plugin is not installed";
        synth.setRate(0.5);
        synth.selectVoice(QStringLiteral("kal16"), QStringLiteral("en_US"));  // starts it, waits for nothing
        ASSERT_TRUE(synth.engineStarted());
        EXPECT_NE(synth.engineThread(), QThread::currentThread());
        // Spoken (or refused by a machine with no sound) and over, back on
        // this thread; an engine error comes back as one.
        bool threw = false;
        try {
            test::await(synth.speak(QStringLiteral("Noted.")));
        } catch (const std::runtime_error &) {
            threw = true;
        }
        SUCCEED() << (threw ? "no sound output here" : "spoken");
        EXPECT_FALSE(test::await(synth.voices()).isEmpty());  // the started engine answers
        synth.stop();
        synth.stop();
    }
    {
        // Dropped while an utterance may still be under way: nothing waits
        // forever and nothing reaches a deleted engine.
        auto synth = std::make_unique<QtSpeechSynthesizer>(QStringLiteral("flite"));
        ASSERT_TRUE(synth->initialize());
        auto speaking = synth->speak(QStringLiteral("A longer sentence that takes a while to say aloud."));
        synth.reset();
        test::await(std::move(speaking));  // ends, as stopped
    }
    {
        // Dropped while its first voice list is awaited: the list ends, empty.
        auto synth = std::make_unique<QtSpeechSynthesizer>(QStringLiteral("flite"));
        ASSERT_TRUE(synth->initialize());
        auto listing = synth->voices();
        synth.reset();
        EXPECT_TRUE(test::await(std::move(listing)).isEmpty());
    }
}

TEST(QtSpeechSynthesizer, AnEngineThatFailsToStartIsReportedOnceAndNotRetried) {
    // Installed and chosen, but its start fails: the reply is not spoken,
    // the voice list is empty, and it is not started again.
    QtSpeechSynthesizer synth(QStringLiteral("speechd"));
    if (!synth.initialize()) GTEST_SKIP() << "the speech-dispatcher plugin is not installed";
    test::await(synth.speak(QStringLiteral("Hello")));
    const QThread *thread = synth.engineThread();
    if (!test::await(synth.voices()).isEmpty()) GTEST_SKIP() << "speech-dispatcher runs here";
    // Known at once, with no event between: the engine's thread may not
    // have been scheduled again since it settled the start.
    EXPECT_FALSE(synth.initialize());
    test::await(synth.speak(QStringLiteral("Again")));
    EXPECT_EQ(synth.engineThread(), thread);
}

// Left to choose, speech-dispatcher only where it can answer (an address
// for its clients, its daemon's socket, or its program to start); flite,
// which needs no service, elsewhere.
TEST(QtSpeechSynthesizer, ChoosesSpeechDispatcherOnlyWhereItCanAnswer) {
    if (!QtSpeechSynthesizer(QStringLiteral("speechd")).initialize() ||
        !QtSpeechSynthesizer(QStringLiteral("flite")).initialize())
        GTEST_SKIP() << "both speech plugins are needed";
    const bool programHere = QFileInfo::exists(QStringLiteral("/usr/bin/speech-dispatcher")) ||
                             !QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty();
    const QByteArray address = qgetenv("SPEECHD_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct Case {
        const char *name;
        const char *address;
        bool socket;
        const char *chosen;
    };
    const QList<Case> cases{
        {"an address for its clients", "unix_socket:/nowhere/speechd.sock", false, "speechd"},
        {"its daemon's socket", nullptr, true, "speechd"},
        {"neither", nullptr, false, programHere ? "speechd" : "flite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (c.socket) {
            ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("speech-dispatcher")));
            QFile socket(folder.filePath(QStringLiteral("speech-dispatcher/speechd.sock")));
            ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
        if (c.address) qputenv("SPEECHD_ADDRESS", c.address);
        else qunsetenv("SPEECHD_ADDRESS");
        QtSpeechSynthesizer synth;
        EXPECT_TRUE(synth.initialize());
        EXPECT_EQ(synth.engineName(), QLatin1String(c.chosen));
        EXPECT_FALSE(synth.engineStarted());
    }
    if (address.isNull()) qunsetenv("SPEECHD_ADDRESS");
    else qputenv("SPEECHD_ADDRESS", address);
    if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(QtSpeechSynthesizer, AnEngineThatIsNotInstalledIsNotReady) {
    QtSpeechSynthesizer synth(QStringLiteral("no-such-engine"));
    EXPECT_FALSE(synth.initialize());
    EXPECT_TRUE(test::await(synth.voices()).isEmpty());
    EXPECT_FALSE(synth.engineStarted());
    synth.selectVoice(QStringLiteral("kal"), QStringLiteral("en_US"));
    EXPECT_FALSE(synth.engineStarted());
}

} // namespace qt_speech_synthesizer_test
