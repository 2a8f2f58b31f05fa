#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/voice/services/speech_engines.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

struct VoiceInfo {
    QString locale;
    QString name;
    bool operator==(const VoiceInfo &) const = default;
};

// The process's speech recogniser and synthesiser: one-shot listening, the
// wake-phrase loop, speaking and the voice list. Runs on the UI thread;
// waits go through the clock.
class VoiceService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWakeWindow{30'000};
    static constexpr std::chrono::milliseconds kRestartCheck{2'000};
    static constexpr std::chrono::milliseconds kPauseAfterCommand{1'000};

    VoiceService(std::unique_ptr<SpeechRecognizer> recognizer, std::unique_ptr<SpeechSynthesizer> synthesizer,
                 Clock &clock, QObject *parent = nullptr);
    ~VoiceService() override;

    // Prepares both engines; true when at least one is ready. The
    // recogniser's model loads off the UI thread meanwhile.
    QCoro::Task<bool> initialize();
    bool recognizerReady() const { return m_recognizerReady; }
    bool synthesizerReady() const { return m_synthesizerReady; }
    bool isListening() const { return m_recognizer && m_recognizer->isListening(); }

    // One-shot listening; `pauseFor` ends the turn after that much silence.
    QCoro::Task<> startListening(std::optional<std::chrono::milliseconds> pauseFor = std::nullopt);
    QCoro::Task<> stopListening();
    QCoro::Task<> stopSpeaking();
    // Speaks a non-blank text; completes when it has been spoken. Never throws.
    QCoro::Task<> speak(QString text, QString locale = {}, QString voiceName = {}, double pitch = 1.0,
                        double rate = 0.5);
    // Voices with a name and a locale, sorted by name.
    QCoro::Task<QList<VoiceInfo>> listVoices();

    // Listens in windows of up to 30 s, restarted while the loop is active;
    // a final result holding `phrase` calls `onWake` with the words after it.
    // A blank phrase starts nothing: it would match every utterance.
    QCoro::Task<> startWakeWordListening(std::function<void(QString)> onWake, QString phrase);
    QCoro::Task<> stopWakeWordListening();
    bool wakeLoopActive() const { return m_wakeActive; }

    QCoro::Task<> dispose();

Q_SIGNALS:
    // Every recognised result, partial or final.
    void transcript(const QString &text);
    // The final results of one-shot listening.
    void finalTranscript(const QString &text);

private:
    void onResult(const QString &words, bool final);
    void startWakeWindow();
    void scheduleRestart();

    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
    Clock &m_clock;
    bool m_recognizerReady = false;
    bool m_synthesizerReady = false;
    bool m_wakeTurn = false;  // the current turn belongs to the wake loop
    bool m_wakeActive = false;
    quint64 m_wakeGeneration = 0;  // a stop or a new start ends older restart checks
    quint64 m_restartScheduledFor = 0;  // the loop generation whose check is pending
    QString m_wakePhrase;
    std::function<void(QString)> m_onWake;
    bool m_disposed = false;
};

// The engines this machine offers (pocketsphinx, Qt's speech synthesiser).
std::unique_ptr<SpeechRecognizer> makeSystemRecognizer();
std::unique_ptr<SpeechSynthesizer> makeSystemSynthesizer();

inline const Provider<VoiceService> voiceServiceProvider{"voiceService", [](Ref &ref) {
    return std::make_unique<VoiceService>(makeSystemRecognizer(), makeSystemSynthesizer(), ref.read(clockProvider));
}};

} // namespace corvanell
