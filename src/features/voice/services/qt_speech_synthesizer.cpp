#include "features/voice/services/qt_speech_synthesizer.h"

#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QPointer>
#include <QVoice>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace corvanell {
namespace {

const AppLogger kLog(lcVoice, "Voice");

} // namespace

QtSpeechSynthesizer::QtSpeechSynthesizer(QString engine, QObject *parent)
    : SpeechSynthesizer(parent), m_engine(std::move(engine)) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() = default;

bool QtSpeechSynthesizer::initialize() {
    if (m_speech) return m_speech->state() != QTextToSpeech::Error;
    const QStringList engines = QTextToSpeech::availableEngines();
    QString engine = m_engine;
    if (engine.isEmpty()) {
        // speech-dispatcher knows the system's voices; flite needs no service.
        for (const char *preferred : {"speechd", "flite"})
            if (engines.contains(QLatin1String(preferred))) {
                engine = QLatin1String(preferred);
                break;
            }
    }
    if (engine.isEmpty() || !engines.contains(engine)) {
        kLog.warning(QStringLiteral("No speech synthesiser engine is installed"));
        return false;
    }
    m_speech = std::make_unique<QTextToSpeech>(engine);
    if (m_speech->state() == QTextToSpeech::Error) {
        kLog.warning(QStringLiteral("Speech synthesiser \"%1\" failed to start").arg(engine));
        m_speech.reset();
        return false;
    }
    return true;
}

QVariantList QtSpeechSynthesizer::voices() {
    QVariantList out;
    if (!m_speech) return out;
    for (const QVoice &voice : m_speech->availableVoices())
        out.append(QVariantMap{{QStringLiteral("name"), voice.name()},
                               {QStringLiteral("locale"), m_speech->locale().name()}});
    return out;
}

void QtSpeechSynthesizer::selectVoice(const QString &name, const QString &locale) {
    if (!m_speech) return;
    const QLocale wanted(locale);
    if (m_speech->availableLocales().contains(wanted)) m_speech->setLocale(wanted);
    for (const QVoice &voice : m_speech->availableVoices())
        if (voice.name() == name) {
            m_speech->setVoice(voice);
            return;
        }
}

double QtSpeechSynthesizer::qtRate(double rate) { return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0); }
double QtSpeechSynthesizer::qtPitch(double pitch) { return std::clamp(pitch - 1.0, -1.0, 1.0); }

void QtSpeechSynthesizer::setRate(double rate) {
    if (m_speech) m_speech->setRate(qtRate(rate));
}

void QtSpeechSynthesizer::setPitch(double pitch) {
    if (m_speech) m_speech->setPitch(qtPitch(pitch));
}

QCoro::Task<> QtSpeechSynthesizer::speak(QString text) {
    if (!m_speech) co_return;
    QPointer<QTextToSpeech> speech = m_speech.get();
    speech->say(text);
    // Ready again (or failed) once the utterance is over.
    while (speech && (speech->state() == QTextToSpeech::Speaking || speech->state() == QTextToSpeech::Paused)) {
        co_await qCoro(speech.data(), &QTextToSpeech::stateChanged);
    }
    if (speech && speech->state() == QTextToSpeech::Error)
        throw std::runtime_error("the speech synthesiser failed");
}

void QtSpeechSynthesizer::stop() {
    if (m_speech) m_speech->stop();
}

} // namespace corvanell
