#include "features/voice/services/qt_speech_synthesizer.h"

#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QPointer>
#include <QTextToSpeech>
#include <QVoice>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace corvanell {
namespace {

const AppLogger qtSpeechSynthesizerLog(lcVoice, "Voice");

} // namespace

QtSpeechSynthesizer::QtSpeechSynthesizer(QString engine, QObject *parent)
    : SpeechSynthesizer(parent), m_engine(std::move(engine)) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() = default;

bool QtSpeechSynthesizer::initialize() {
    if (m_speech) return true;
    if (m_failed) return false;
    // Reading the plugins' metadata starts nothing; the chosen engine is
    // started by `speech()`.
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
        qtSpeechSynthesizerLog.warning(QStringLiteral("No speech synthesiser engine is installed"));
        m_failed = true;
        return false;
    }
    m_engine = engine;
    return true;
}

QTextToSpeech *QtSpeechSynthesizer::speech() {
    if (m_speech || m_failed) return m_speech.get();
    if (m_engine.isEmpty() && !initialize()) return nullptr;
    m_speech = std::make_unique<QTextToSpeech>(m_engine);
    if (m_speech->state() == QTextToSpeech::Error) {
        qtSpeechSynthesizerLog.warning(QStringLiteral("Speech synthesiser \"%1\" failed to start").arg(m_engine));
        m_speech.reset();
        m_failed = true;
        return nullptr;
    }
    m_speech->setRate(m_rate);
    m_speech->setPitch(m_pitch);
    return m_speech.get();
}

QVariantList QtSpeechSynthesizer::voices() {
    QVariantList out;
    QTextToSpeech *engine = speech();
    if (!engine) return out;
    for (const QVoice &voice : engine->availableVoices())
        out.append(QVariantMap{{QStringLiteral("name"), voice.name()},
                               {QStringLiteral("locale"), engine->locale().name()}});
    return out;
}

void QtSpeechSynthesizer::selectVoice(const QString &name, const QString &locale) {
    QTextToSpeech *engine = speech();
    if (!engine) return;
    const QLocale wanted(locale);
    if (engine->availableLocales().contains(wanted)) engine->setLocale(wanted);
    for (const QVoice &voice : engine->availableVoices())
        if (voice.name() == name) {
            engine->setVoice(voice);
            return;
        }
}

double QtSpeechSynthesizer::qtRate(double rate) { return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0); }
double QtSpeechSynthesizer::qtPitch(double pitch) { return std::clamp(pitch - 1.0, -1.0, 1.0); }

// Kept until the engine starts, then handed to it.
void QtSpeechSynthesizer::setRate(double rate) {
    m_rate = qtRate(rate);
    if (m_speech) m_speech->setRate(m_rate);
}

void QtSpeechSynthesizer::setPitch(double pitch) {
    m_pitch = qtPitch(pitch);
    if (m_speech) m_speech->setPitch(m_pitch);
}

QCoro::Task<> QtSpeechSynthesizer::speak(QString text) {
    QPointer<QTextToSpeech> speech = this->speech();
    if (!speech) co_return;
    speech->say(text);
    // Ready again (or failed) once the utterance is over.
    while (speech && (speech->state() == QTextToSpeech::Speaking || speech->state() == QTextToSpeech::Paused)) {
        co_await qCoro(speech.data(), &QTextToSpeech::stateChanged);
    }
    if (speech && speech->state() == QTextToSpeech::Error)
        throw std::runtime_error("the speech synthesiser failed");
}

void QtSpeechSynthesizer::stop() {
    if (m_speech) m_speech->stop();  // an engine never started has nothing to stop
}

} // namespace corvanell
