#include "features/voice/services/pocketsphinx_recognizer.h"
#include "support/async.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <algorithm>
#include <gtest/gtest.h>

namespace pocketsphinx_recognition_test {

using namespace corvanell;

namespace {

// Runs a program to its end; false when it is missing or fails.
bool run(const QString &program, const QStringList &args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A source that is there but silent.
class SilentAudio final : public AudioInput {
public:
    int read(qint16 *samples, int max) override {
        std::fill(samples, samples + max, qint16(0));
        return max;
    }
};

// The share of `expected` words found in `heard`.
double wordsFound(const QString &expected, const QString &heard) {
    const QStringList want = expected.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList got = heard.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString &w : want) found += got.contains(w) ? 1 : 0;
    return want.isEmpty() ? 0 : double(found) / want.size();
}

// espeak-ng says a sentence into a file, sox makes it 16 kHz mono, and the
// recogniser (the speech module with the installed US English model) hears it.
TEST(PocketsphinxRecognition, TranscribesASpokenSentence) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sentence = QStringLiteral("what is the weather like today");
    const QString raw = dir.filePath(QStringLiteral("raw.wav"));
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160"),
                                                  QStringLiteral("-w"), raw, sentence}))
        << "espeak-ng is needed (scripts/setup installs it)";
    // Half a second of silence around the words, as a person leaves.
    ASSERT_TRUE(run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                            QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                            QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("0.5")}))
        << "sox is needed (scripts/setup installs it)";

    PocketsphinxRecognizer recognizer(PocketsphinxRecognizer::kDefaultModelDir,
                                      [wav](QString *error) { return openWavAudio(wav, error); });
    ASSERT_TRUE(test::await(recognizer.initialize())) << recognizer.unavailableReason().toStdString();
    QStringList partials;
    QStringList finals;
    QObject::connect(&recognizer, &SpeechRecognizer::result, [&](const QString &words, bool final) {
        (final ? finals : partials).append(words);
    });
    ListenOptions options;
    options.pauseFor = std::chrono::milliseconds(300);
    recognizer.listen(options);
    EXPECT_TRUE(recognizer.isListening());
    ASSERT_TRUE(test::spinUntil([&] { return !recognizer.isListening(); }, 120'000));
    ASSERT_EQ(finals.size(), 1) << partials.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GE(wordsFound(sentence, finals[0]), 0.5) << finals[0].toStdString();
    EXPECT_FALSE(partials.isEmpty());
}

TEST(PocketsphinxRecognition, RefusesAudioItCannotHear) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF\0\0\0\0WAVEjunk", 16);
    file.close();
    QString error;
    EXPECT_FALSE(openWavAudio(path, &error));
    EXPECT_FALSE(error.isEmpty());

    // No microphone, or no model: unavailable, with the reason.
    PocketsphinxRecognizer noMicrophone(PocketsphinxRecognizer::kDefaultModelDir,
                                        [](QString *e) { return openWavAudio(QStringLiteral("/nonexistent.wav"), e); });
    EXPECT_FALSE(test::await(noMicrophone.initialize()));
    EXPECT_FALSE(noMicrophone.unavailableReason().isEmpty());
    PocketsphinxRecognizer noModel(QStringLiteral("/nonexistent/model"),
                                   [](QString *) -> std::unique_ptr<AudioInput> {
                                       return std::make_unique<SilentAudio>();
                                   });
    EXPECT_FALSE(test::await(noModel.initialize()));
    EXPECT_TRUE(noModel.unavailableReason().contains(QStringLiteral("/nonexistent/model")));
}

// The model's load (and the probe of the sound source) runs on another
// thread while the UI thread goes on; a second caller waits for the same
// load rather than starting one of its own.
TEST(PocketsphinxRecognition, LoadsTheModelOffTheUiThread) {
    struct Seen {
        QThread *audio = nullptr;
        QThread *decoder = nullptr;
        std::atomic<int> loads{0};
        // Holds the load until both callers have asked, so the second one
        // meets a load under way however fast the thread is.
        QSemaphore asked;
    };
    auto seen = std::make_shared<Seen>();
    PocketsphinxRecognizer recognizer(
        PocketsphinxRecognizer::kDefaultModelDir,
        [seen](QString *) -> std::unique_ptr<AudioInput> {
            if (!seen->audio) seen->audio = QThread::currentThread();
            return std::make_unique<SilentAudio>();
        },
        [seen](const QString &dir, QString *error) -> std::unique_ptr<SpeechDecoder> {
            seen->asked.acquire();
            seen->decoder = QThread::currentThread();
            ++seen->loads;
            *error = QStringLiteral("no model in ") + dir;
            return nullptr;
        });
    auto first = recognizer.initialize();
    auto second = recognizer.initialize();
    seen->asked.release();
    EXPECT_FALSE(test::await(std::move(first)));
    EXPECT_FALSE(test::await(std::move(second)));
    EXPECT_EQ(seen->loads.load(), 1);
    ASSERT_NE(seen->decoder, nullptr);
    EXPECT_NE(seen->decoder, QThread::currentThread());
    EXPECT_NE(seen->audio, QThread::currentThread());
    EXPECT_EQ(recognizer.unavailableReason(), QStringLiteral("no model in ") + PocketsphinxRecognizer::kDefaultModelDir);
    EXPECT_FALSE(recognizer.isListening());
}

} // namespace

} // namespace pocketsphinx_recognition_test
