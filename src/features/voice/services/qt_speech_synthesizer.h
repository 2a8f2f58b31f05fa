#pragma once

#include "features/voice/services/speech_engines.h"

#include <QFuture>
#include <functional>
#include <memory>

class QTextToSpeech;
class QThread;

namespace corvanell {

// Text to speech through Qt's speech synthesiser (speech-dispatcher or
// flite on Linux). Rate 0..1 (0.5 normal) and pitch 0.5..2 (1 normal) map
// onto Qt's -1..1 scales.
//
// `initialize` only picks the engine; the engine itself starts on first use
// (the first voice list, voice choice or reply spoken), and it lives on a
// thread of its own: starting speech-dispatcher's client spawns the daemon
// when none runs, a fork of the whole process and a wait for the child
// (30-70 ms), which on the UI thread froze the window as the first reply
// was spoken. Calls reach the engine in the order they were made; a voice
// list is awaited, never waited for on the caller's thread. An engine that
// fails to start is reported then, and not retried.
class QtSpeechSynthesizer final : public SpeechSynthesizer {
    Q_OBJECT
public:
    explicit QtSpeechSynthesizer(QString engine = {}, QObject *parent = nullptr);
    ~QtSpeechSynthesizer() override;

    bool initialize() override;
    QCoro::Task<QVariantList> voices() override;
    void selectVoice(const QString &name, const QString &locale) override;
    void setRate(double rate) override;
    void setPitch(double pitch) override;
    QCoro::Task<> speak(QString text) override;
    void stop() override;

    static double qtRate(double rate);
    static double qtPitch(double pitch);
    // The engine `initialize` chose (empty before, or when none is installed).
    QString engineName() const { return m_engine; }
    // Whether the engine has been asked to start (by a first use).
    bool engineStarted() const { return m_thread != nullptr; }
    // The thread the engine lives on (null before its first use).
    const QThread *engineThread() const { return m_thread.get(); }

private:
    // Starts the engine's thread and the engine on it, once; the future
    // says whether the engine runs.
    QFuture<bool> startEngine();
    // Runs `work` with the engine on its thread, after every call before it
    // (not at all when the engine failed to start).
    void onEngine(std::function<void(QTextToSpeech &)> work);

    QString m_engine;
    bool m_failed = false;
    double m_rate = 0;   // on Qt's scales
    double m_pitch = 0;
    std::unique_ptr<QThread> m_thread;
    // Lives on m_thread: the context of every call to the engine, and the
    // engine's owner there.
    std::unique_ptr<QObject> m_onThread;
    QTextToSpeech *m_speech = nullptr;  // touched only on m_thread
    QFuture<bool> m_started;
};

} // namespace corvanell
