#include "features/voice/services/qt_speech_synthesizer.h"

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

    const QVariantList voices = synth.voices();
    EXPECT_TRUE(synth.engineStarted());
    EXPECT_FALSE(voices.isEmpty());
    EXPECT_TRUE(synth.initialize());  // again: the started engine is kept
}

TEST(QtSpeechSynthesizer, AnEngineThatIsNotInstalledIsNotReady) {
    QtSpeechSynthesizer synth(QStringLiteral("no-such-engine"));
    EXPECT_FALSE(synth.initialize());
    EXPECT_TRUE(synth.voices().isEmpty());
    EXPECT_FALSE(synth.engineStarted());
    synth.selectVoice(QStringLiteral("kal"), QStringLiteral("en_US"));
    EXPECT_FALSE(synth.engineStarted());
}

} // namespace qt_speech_synthesizer_test
