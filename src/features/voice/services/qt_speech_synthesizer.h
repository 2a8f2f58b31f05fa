#pragma once

#include "features/voice/services/speech_engines.h"

#include <memory>

class QTextToSpeech;

namespace corvanell {

// Text to speech through Qt's speech synthesiser (speech-dispatcher or
// flite on Linux). Rate 0..1 (0.5 normal) and pitch 0.5..2 (1 normal) map
// onto Qt's -1..1 scales.
//
// `initialize` only picks the engine; the engine itself starts on first use
// (the first voice list, voice choice or reply spoken): starting
// speech-dispatcher forks a child and costs tens of milliseconds, which would
// otherwise land in whatever screen starts voice (the chat screen's
// composer). An engine that fails to start is reported then, and not retried.
class QtSpeechSynthesizer final : public SpeechSynthesizer {
    Q_OBJECT
public:
    explicit QtSpeechSynthesizer(QString engine = {}, QObject *parent = nullptr);
    ~QtSpeechSynthesizer() override;

    bool initialize() override;
    QVariantList voices() override;
    void selectVoice(const QString &name, const QString &locale) override;
    void setRate(double rate) override;
    void setPitch(double pitch) override;
    QCoro::Task<> speak(QString text) override;
    void stop() override;

    static double qtRate(double rate);
    static double qtPitch(double pitch);
    // Whether the engine has been started (by a first use).
    bool engineStarted() const { return m_speech != nullptr; }

private:
    // The engine, started on the first call; null when none is installed or
    // it failed to start.
    QTextToSpeech *speech();

    QString m_engine;
    bool m_failed = false;
    double m_rate = 0;   // on Qt's scales
    double m_pitch = 0;
    std::unique_ptr<QTextToSpeech> m_speech;
};

} // namespace corvanell
