#pragma once

#include "features/voice/services/speech_engines.h"

#include <QTextToSpeech>
#include <memory>

namespace corvanell {

// Text to speech through Qt's speech synthesiser (speech-dispatcher or
// flite on Linux). Rate 0..1 (0.5 normal) and pitch 0.5..2 (1 normal) map
// onto Qt's -1..1 scales.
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

private:
    QString m_engine;
    std::unique_ptr<QTextToSpeech> m_speech;
};

} // namespace corvanell
