#include "features/voice/services/qt_speech_synthesizer.h"

#include "core/utils/background.h"
#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QPromise>
#include <QThread>
#include <QTextToSpeech>
#include <QVoice>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace corvanell {
namespace {

const AppLogger qtSpeechSynthesizerLog(lcVoice, "Voice");

// Whether speech-dispatcher can answer: an address set for its clients, its
// daemon's socket in the user's runtime folder, or the daemon's program for
// its client library to start. Without any of them its engine can only fail
// to start, and trying forks the whole process twice (the client library
// spawning a program that is not there), after which every page the UI
// thread writes takes a copy-on-write fault.
bool speechDispatcherCanAnswer() {
    if (!qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/speech-dispatcher/speechd.sock")))
        return true;
    return QFileInfo::exists(QStringLiteral("/usr/bin/speech-dispatcher")) ||
           !QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty();
}

} // namespace

QtSpeechSynthesizer::QtSpeechSynthesizer(QString engine, QObject *parent)
    : SpeechSynthesizer(parent), m_engine(std::move(engine)) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() {
    if (!m_thread) return;
    // The engine goes on its own thread (speech-dispatcher's connection is
    // closed there); an utterance still awaited ends as stopped.
    QMetaObject::invokeMethod(
        m_onThread.get(), [this] {
            delete m_speech;
            m_speech = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

bool QtSpeechSynthesizer::initialize() {
    // Once started, the engine's own answer decides: read from the future
    // it settled, not from a note sent back to this thread, which may still
    // be on its way when the caller of a failed start asks again.
    if (m_thread) return !(m_started.isFinished() && m_started.resultCount() > 0 && !m_started.result());
    if (m_failed) return false;
    // Reading the plugins' metadata starts nothing; the chosen engine is
    // started by `startEngine()`.
    const QStringList engines = QTextToSpeech::availableEngines();
    QString engine = m_engine;
    if (engine.isEmpty()) {
        // speech-dispatcher knows the system's voices, where it can answer;
        // flite needs no service.
        for (const char *preferred : {"speechd", "flite"}) {
            if (!engines.contains(QLatin1String(preferred))) continue;
            if (qstrcmp(preferred, "speechd") == 0 && !speechDispatcherCanAnswer()) continue;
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

QFuture<bool> QtSpeechSynthesizer::startEngine() {
    if (m_thread) return m_started;
    if (m_failed || (m_engine.isEmpty() && !initialize())) return QtFuture::makeReadyFuture(false);
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("speech"));
    m_onThread = std::make_unique<QObject>();
    m_onThread->moveToThread(m_thread.get());
    m_thread->start();
    auto started = std::make_shared<QPromise<bool>>();
    started->start();
    m_started = started->future();
    QMetaObject::invokeMethod(m_onThread.get(), [this, started, engine = m_engine, rate = m_rate, pitch = m_pitch] {
        auto speech = std::make_unique<QTextToSpeech>(engine);
        const bool ok = speech->state() != QTextToSpeech::Error;
        if (ok) {
            speech->setRate(rate);
            speech->setPitch(pitch);
            m_speech = speech.release();
        } else {
            qtSpeechSynthesizerLog.warning(QStringLiteral("Speech synthesiser \"%1\" failed to start").arg(engine));
        }
        started->addResult(ok);
        started->finish();
    });
    // A failed engine is not started again: the thread stays, and every
    // later call finds the settled `false` here.
    return m_started;
}

void QtSpeechSynthesizer::onEngine(std::function<void(QTextToSpeech &)> work) {
    if (!m_thread) return;
    QMetaObject::invokeMethod(m_onThread.get(), [this, work = std::move(work)] {
        if (m_speech) work(*m_speech);
    });
}

QCoro::Task<QVariantList> QtSpeechSynthesizer::voices() {
    // The engine's first start can take long (speech-dispatcher's client
    // may spawn its daemon): the list arrives when the engine answers, and
    // the caller's thread goes on meanwhile.
    QPointer self = this;
    const bool started = co_await awaitFuture(startEngine());
    if (!self || !started) co_return QVariantList();
    auto listed = std::make_shared<QPromise<QVariantList>>();
    listed->start();
    QFuture<QVariantList> list = listed->future();
    onEngine([listed](QTextToSpeech &engine) {
        QVariantList out;
        const QString locale = engine.locale().name();
        for (const QVoice &voice : engine.availableVoices())
            out.append(QVariantMap{{QStringLiteral("name"), voice.name()}, {QStringLiteral("locale"), locale}});
        listed->addResult(out);
        listed->finish();
    });
    // A promise dropped unfinished (the engine gone first) cancels the
    // future: an empty list.
    co_return co_await awaitFuture(list);
}

void QtSpeechSynthesizer::selectVoice(const QString &name, const QString &locale) {
    startEngine();
    onEngine([name, locale](QTextToSpeech &engine) {
        const QLocale wanted(locale);
        if (engine.availableLocales().contains(wanted)) engine.setLocale(wanted);
        for (const QVoice &voice : engine.availableVoices())
            if (voice.name() == name) {
                engine.setVoice(voice);
                return;
            }
    });
}

double QtSpeechSynthesizer::qtRate(double rate) { return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0); }
double QtSpeechSynthesizer::qtPitch(double pitch) { return std::clamp(pitch - 1.0, -1.0, 1.0); }

// Kept until the engine starts, then handed to it.
void QtSpeechSynthesizer::setRate(double rate) {
    m_rate = qtRate(rate);
    onEngine([rate = m_rate](QTextToSpeech &engine) { engine.setRate(rate); });
}

void QtSpeechSynthesizer::setPitch(double pitch) {
    m_pitch = qtPitch(pitch);
    onEngine([pitch = m_pitch](QTextToSpeech &engine) { engine.setPitch(pitch); });
}

QCoro::Task<> QtSpeechSynthesizer::speak(QString text) {
    QPointer self = this;
    const bool started = co_await awaitFuture(startEngine());
    if (!self || !started) co_return;
    // Resolved on the engine's thread once the utterance is over: true when
    // it was spoken or stopped, false when the engine failed.
    auto spoken = std::make_shared<QPromise<bool>>();
    spoken->start();
    QFuture<bool> done = spoken->future();
    onEngine([text, spoken](QTextToSpeech &engine) {
        engine.say(text);
        const auto over = [spoken](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking || state == QTextToSpeech::Paused) return false;
            spoken->addResult(state != QTextToSpeech::Error);
            spoken->finish();
            return true;
        };
        if (over(engine.state())) return;
        auto link = std::make_shared<QMetaObject::Connection>();
        *link = QObject::connect(&engine, &QTextToSpeech::stateChanged, &engine,
                                 [over, link](QTextToSpeech::State state) {
                                     if (over(state)) QObject::disconnect(*link);
                                 });
    });
    // A promise dropped unfinished (the engine gone first) cancels the
    // future: that reads as stopped.
    const bool ok = co_await awaitFuture(done);
    if (!ok && done.resultCount() > 0) throw std::runtime_error("the speech synthesiser failed");
}

void QtSpeechSynthesizer::stop() {
    onEngine([](QTextToSpeech &engine) { engine.stop(); });  // an engine never started has nothing to stop
}

} // namespace corvanell
