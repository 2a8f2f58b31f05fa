/*
 * Joins one recogniser and one synthesiser behind coroutine calls that log engine exceptions
 * derived from std::exception rather than pass them on. The ready flags set by `initialize` gate
 * listening and speaking, so it has to complete first. One-shot turns and wake windows share the
 * recogniser, and `m_wakeTurn` tells `onResult` which kind a result belongs to. The wake loop is
 * kept going by delayed callbacks, each holding the generation it was made for and opening no
 * window once that number has moved on.
 */
#include "features/voice/services/voice_service.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QPointer>
#include <algorithm>

namespace corvanell {
namespace {

const AppLogger voiceServiceLog(lcVoice, "Voice");

} // namespace

VoiceService::VoiceService(std::unique_ptr<SpeechRecognizer> recognizer, std::unique_ptr<SpeechSynthesizer> synthesizer,
                           Clock &clock, QObject *parent)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_synthesizer(std::move(synthesizer)), m_clock(clock) {
    if (m_recognizer) {
        connect(m_recognizer.get(), &SpeechRecognizer::result, this, &VoiceService::onResult);
        connect(m_recognizer.get(), &SpeechRecognizer::error, this,
                [](const QString &message) { voiceServiceLog.warning(QStringLiteral("STT error: ") + message); });
        connect(m_recognizer.get(), &SpeechRecognizer::status, this,
                [](const QString &status) { voiceServiceLog.debug(QStringLiteral("STT status: ") + status); });
    }
}

// Members are destroyed in reverse order, so `m_onWake` and `m_wakePhrase` go before the
// recogniser. Disconnecting first keeps a result emitted during its teardown from reaching
// `onResult` with those already gone.
VoiceService::~VoiceService() {
    m_wakeActive = false;
    m_onWake = nullptr;
    ++m_wakeGeneration;
    if (m_recognizer) m_recognizer->disconnect(this);
}

QCoro::Task<bool> VoiceService::initialize() {
    QPointer self = this;
    bool recognizerReady = false;
    try {
        if (m_recognizer) recognizerReady = co_await m_recognizer->initialize();
    } catch (const std::exception &e) {
        voiceServiceLog.error(QStringLiteral("STT initialise failed"), e);
        recognizerReady = false;
    }
    // The service may have been destroyed while the model loaded, so no member may be touched
    // before this check.
    if (!self) co_return false;
    m_recognizerReady = recognizerReady;
    try {
        m_synthesizerReady = m_synthesizer && m_synthesizer->initialize();
    } catch (const std::exception &e) {
        voiceServiceLog.error(QStringLiteral("TTS initialise failed"), e);
        m_synthesizerReady = false;
    }
    co_return m_recognizerReady || m_synthesizerReady;
}

QCoro::Task<> VoiceService::startListening(std::optional<std::chrono::milliseconds> pauseFor) {
    if (!m_recognizerReady) {
        voiceServiceLog.warning(QStringLiteral("startListening called but STT not ready"));
        co_return;
    }
    // A turn already running is left alone, whichever kind it is, so `m_wakeTurn` goes on
    // describing it.
    if (m_recognizer->isListening()) co_return;
    try {
        ListenOptions options;
        options.partialResults = true;
        options.cancelOnError = true;
        options.shortPhrase = true;
        options.pauseFor = pauseFor;
        m_wakeTurn = false;
        m_recognizer->listen(options);
    } catch (const std::exception &e) {
        voiceServiceLog.error(QStringLiteral("startListening failed"), e);
    }
}

QCoro::Task<> VoiceService::stopListening() {
    if (!m_recognizerReady || !m_recognizer->isListening()) co_return;
    try {
        co_await m_recognizer->stop();
    } catch (const std::exception &e) {
        voiceServiceLog.error(QStringLiteral("stopListening failed"), e);
    }
}

QCoro::Task<> VoiceService::stopSpeaking() {
    if (!m_synthesizerReady) co_return;
    try {
        m_synthesizer->stop();
    } catch (...) {  // stopping a voice that already ended may fail; nothing is left to stop
        voiceServiceLog.debug(QStringLiteral("Stopping the voice failed: ") + currentExceptionText());
    }
}

QCoro::Task<> VoiceService::speak(QString text, QString locale, QString voiceName, double pitch, double rate) {
    if (!m_synthesizerReady || text.trimmed().isEmpty()) co_return;
    QPointer self = this;
    try {
        // Voice, rate and pitch go in before the text because the Qt synthesiser handles calls in
        // order. Without both a name and a locale, the voice stays as it was.
        if (!voiceName.isEmpty() && !locale.isEmpty()) m_synthesizer->selectVoice(voiceName, locale);
        m_synthesizer->setRate(rate);
        m_synthesizer->setPitch(pitch);
        co_await m_synthesizer->speak(text);
    } catch (const std::exception &e) {
        if (self) voiceServiceLog.error(QStringLiteral("TTS speak failed"), e);
    }
}

QCoro::Task<QList<VoiceInfo>> VoiceService::listVoices() {
    QList<VoiceInfo> voices;
    if (!m_synthesizerReady) co_return voices;
    try {
        const QVariantList listed = co_await m_synthesizer->voices();
        for (const QVariant &entry : listed) {
            if (entry.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap map = entry.toMap();
            const QVariant name = map.value(QStringLiteral("name"));
            const QVariant locale = map.value(QStringLiteral("locale"));
            // The type is tested rather than converted, since a number would also turn into a
            // string and pass as a name.
            if (name.typeId() != QMetaType::QString || locale.typeId() != QMetaType::QString) continue;
            voices.append({locale.toString(), name.toString()});
        }
        // Case-sensitive order puts capitals first: "Zoe" comes before "anna".
        std::sort(voices.begin(), voices.end(), [](const VoiceInfo &a, const VoiceInfo &b) {
            return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
        });
    } catch (const std::exception &e) {
        voiceServiceLog.warning(QStringLiteral("listVoices failed: ") + QString::fromUtf8(e.what()));
        voiceServiceLog.error(QStringLiteral("listVoices trace"), e);
        voices.clear();
    }
    co_return voices;
}

QCoro::Task<> VoiceService::startWakeWordListening(std::function<void(QString)> onWake, QString phrase) {
    if (!m_recognizerReady) co_return;
    // Lower-cased once here because `onResult` searches for it in lower-cased words.
    const QString normalised = phrase.trimmed().toLower();
    if (normalised.isEmpty()) {
        voiceServiceLog.info(QStringLiteral("Wake word loop not started: the wake phrase is empty"));
        co_return;
    }
    m_wakeActive = true;
    ++m_wakeGeneration;
    m_wakePhrase = normalised;
    m_onWake = std::move(onWake);
    startWakeWindow();
}

QCoro::Task<> VoiceService::stopWakeWordListening() {
    // Cleared before the await, so a final result delivered while the recogniser stops finds no
    // callback and opens no new window.
    m_wakeActive = false;
    ++m_wakeGeneration;
    m_onWake = nullptr;
    if (m_recognizer && m_recognizer->isListening()) co_await m_recognizer->stop();
}

void VoiceService::startWakeWindow() {
    if (!m_wakeActive || !m_recognizerReady || m_recognizer->isListening()) return;
    ListenOptions options;
    options.partialResults = true;
    options.listenFor = kWakeWindow;
    options.cancelOnError = false;
    options.shortPhrase = true;
    // Set before `listen`, so that even the first result of the window is routed to the wake loop.
    m_wakeTurn = true;
    m_recognizer->listen(options);
    scheduleRestart();
}

void VoiceService::scheduleRestart() {
    // One check at a time: every window would otherwise add a chain of its own.
    if (!m_wakeActive || m_restartScheduledFor == m_wakeGeneration) return;
    const quint64 generation = m_wakeGeneration;
    m_restartScheduledFor = generation;
    m_clock.callAfter(kRestartCheck, this, [this, generation] {
        // The mark must be released before `scheduleRestart` below, which would otherwise take
        // this check as still pending and end the chain. A mark set by a newer generation is left
        // in place. Zero can mean "none", as the first loop already runs as generation 1.
        if (m_restartScheduledFor == generation) m_restartScheduledFor = 0;
        if (!m_wakeActive || generation != m_wakeGeneration) return;
        // Polling every 2 s finds a window that closed on its own: one that ends after 5 s is
        // noticed at the 6 s check.
        if (m_recognizer->isListening()) {
            scheduleRestart();
            return;
        }
        voiceServiceLog.debug(QStringLiteral("Wake word loop: STT stopped, restarting…"));
        startWakeWindow();
    });
}

void VoiceService::onResult(const QString &words, bool final) {
    Q_EMIT transcript(words);
    if (!m_wakeTurn) {
        if (final) Q_EMIT finalTranscript(words);
        return;
    }
    const QString heard = words.trimmed();
    // The phrase may stand anywhere, and words before it are dropped. With the phrase "hey robot",
    // "ok hey robot lights on" gives `at` 3 and a phrase length of 9, so the command is the text
    // from 12 on, "lights on". The phrase alone still wakes, with an empty command.
    const qsizetype at = heard.toLower().indexOf(m_wakePhrase);
    if (m_wakePhrase.isEmpty() || at < 0) return;
    const QString command = heard.mid(at + m_wakePhrase.size()).trimmed();
    if (!final) return;  // a partial result never triggers
    detach(m_recognizer->stop(), "Voice");
    if (m_onWake) {
        const auto onWake = m_onWake;  // the callback may stop the loop
        onWake(command);
    }
    // Checked after the callback, which may have ended the loop. The generation is also read only
    // now, so a loop restarted by the callback gets its next window.
    if (!m_wakeActive) return;
    const quint64 generation = m_wakeGeneration;
    m_clock.callAfter(kPauseAfterCommand, this, [this, generation] {
        if (generation == m_wakeGeneration) startWakeWindow();
    });
}

QCoro::Task<> VoiceService::dispose() {
    // Marked before the first await, so a second call returns at once, even while the first is
    // still stopping things. The wake loop goes first so that it cannot open another window.
    if (m_disposed) co_return;
    m_disposed = true;
    co_await stopWakeWordListening();
    co_await stopListening();
    co_await stopSpeaking();
}

} // namespace corvanell

#include "features/voice/services/pocketsphinx_recognizer.h"
#include "features/voice/services/qt_speech_synthesizer.h"

namespace corvanell {

std::unique_ptr<SpeechRecognizer> makeSystemRecognizer() {
    return std::make_unique<PocketsphinxRecognizer>();
}

std::unique_ptr<SpeechSynthesizer> makeSystemSynthesizer() {
    // With no engine named, `initialize` picks one, trying speechd before flite.
    return std::make_unique<QtSpeechSynthesizer>();
}

} // namespace corvanell
