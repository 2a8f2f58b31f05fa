#pragma once

#include "features/voice/services/speech_engines.h"
#include "features/voice/services/speech_module.h"

#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace corvanell {

// Speech recognition with pocketsphinx (the speech module) on a thread of
// its own, fed by the default microphone or by any other audio source.
// Partial results follow the best hypothesis while speech goes on; a turn
// ends with a final result when the user stops speaking for `pauseFor`
// (wake-loop windows, which have a `listenFor`, after one second), when
// `listenFor` has passed, or on `stop()`.
class PocketsphinxRecognizer final : public SpeechRecognizer {
    Q_OBJECT
public:
    using AudioFactory = std::function<std::unique_ptr<AudioInput>(QString *error)>;
    // Loads the model in `modelDir`; null with `error` set when it cannot.
    using DecoderFactory = std::function<std::unique_ptr<SpeechDecoder>(const QString &modelDir, QString *error)>;
    static inline const QString kDefaultModelDir = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    static constexpr std::chrono::milliseconds kWindowSilence{1000};

    // `audio` opens the sound to listen to for each turn; empty: the
    // microphone. `decoder` loads the model; empty: the speech module's.
    explicit PocketsphinxRecognizer(QString modelDir = kDefaultModelDir, AudioFactory audio = {},
                                    DecoderFactory decoder = {}, QObject *parent = nullptr);
    ~PocketsphinxRecognizer() override;

    // Probes the sound source and loads the module and the model on the
    // thread pool (the model takes a while); the caller's thread goes on.
    QCoro::Task<bool> initialize() override;
    bool isListening() const override { return m_listening; }
    void listen(ListenOptions options) override;
    QCoro::Task<> stop() override;

    // Why `initialize` failed; empty when it did not.
    QString unavailableReason() const { return m_reason; }

Q_SIGNALS:
    void turnEnded();
    // A load started by `initialize` ended (either way).
    void initialized();

private:
    void finishTurn();

    QString m_modelDir;
    AudioFactory m_audio;
    DecoderFactory m_openDecoder;
    std::shared_ptr<SpeechDecoder> m_decoder;
    bool m_initializing = false;
    // A thread of its own, not the shared pool: a turn blocks on the
    // microphone for seconds, which would hold one of the pool's few threads.
    QThread *m_worker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
    bool m_listening = false;
    QString m_reason;
};

// A 16 kHz mono 16-bit PCM WAV file as an audio source (tests, benches);
// null with `error` set for any other file.
std::unique_ptr<AudioInput> openWavAudio(const QString &path, QString *error);

} // namespace corvanell
