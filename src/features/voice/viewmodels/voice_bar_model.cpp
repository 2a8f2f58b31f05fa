/*
 * Presents the shared voice state as text for a microphone button and turns a tap into starting or
 * stopping. The bar keeps no voice state of its own: its getters read VoiceNotifier afresh, and
 * that notifier's stateChanged is passed on as changed. attach() has to run first, from the
 * container constructor or from classBegin(); until then the getters answer as unavailable or
 * empty. Text leaves through transcriptReady on three paths: a wake command, a tap that ends
 * listening, and a final transcript with auto-send on.
 */
#include "features/voice/viewmodels/voice_bar_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/voice/viewmodels/voice_notifier.h"

#include <QQmlEngine>

namespace corvanell {

VoiceBarModel::VoiceBarModel(QObject *parent) : QObject(parent) {}

VoiceBarModel::VoiceBarModel(Container &container, QObject *parent) : QObject(parent) { attach(container); }

VoiceBarModel::~VoiceBarModel() {
    // Passing itself as owner matters: if a newer bar has registered since, the notifier ignores
    // this call and keeps the newer handler.
    if (m_voice) m_voice->clearTranscriptHandler(this);
}

// QML calls this before it assigns properties, so bindings find the voice state attached. A
// container given to the constructor is kept.
void VoiceBarModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void VoiceBarModel::attach(Container &container) {
    m_container = &container;
    m_voice = container.hold(voiceStateProvider);
    connect(m_voice.get(), &VoiceNotifier::stateChanged, this, &VoiceBarModel::changed);
    // Connections with this bar as context end with it.
    connect(&m_voice->service(), &VoiceService::finalTranscript, this, &VoiceBarModel::onFinalTranscript);
    // The notifier stores this handler and may outlive the bar, so it holds a guarded pointer
    // rather than a bare this.
    QPointer self = this;
    m_voice->setTranscriptHandler(this, [self](QString text) {
        if (self) Q_EMIT self->transcriptReady(text);
    });
    Q_EMIT changed();
}

QString VoiceBarModel::status() const {
    return m_voice ? voiceStatusName(m_voice->state().status) : voiceStatusName(VoiceStatus::unavailable);
}

QString VoiceBarModel::transcript() const { return m_voice ? m_voice->state().transcript : QString(); }

QString VoiceBarModel::lastError() const {
    return m_voice && m_voice->state().lastError ? *m_voice->state().lastError : QString();
}

QString VoiceBarModel::tooltip() const {
    if (!m_voice) return QStringLiteral("Voice not available on this device");
    switch (m_voice->state().status) {
    case VoiceStatus::unavailable:
        return lastError().isEmpty() ? QStringLiteral("Voice not available on this device") : lastError();
    case VoiceStatus::initialising: return QStringLiteral("Voice is warming up…");
    case VoiceStatus::waitingForWakeWord: return QStringLiteral("Listening for wake word — tap to stop");
    case VoiceStatus::listening: return QStringLiteral("Tap to stop");
    case VoiceStatus::idle:
    case VoiceStatus::speaking: return QStringLiteral("Tap to speak");
    }
    return {};
}

QString VoiceBarModel::line() const {
    if (!m_voice) return {};
    const VoiceState &s = m_voice->state();
    if (s.status == VoiceStatus::waitingForWakeWord && s.transcript.isEmpty())
        return QStringLiteral("Say \"") + m_voice->settings().wakeWord + QStringLiteral("\"…");
    // A transcript stays visible after listening ends, because stopListening() keeps it: idle with
    // "buy milk" still gives "buy milk". It also wins over the error below.
    if (s.status == VoiceStatus::listening || !s.transcript.isEmpty())
        return s.transcript.isEmpty() ? QStringLiteral("Listening…") : s.transcript;
    if (s.status == VoiceStatus::unavailable && s.lastError) return *s.lastError;
    return {};
}

QString VoiceBarModel::lineKind() const {
    if (!m_voice) return {};
    const VoiceState &s = m_voice->state();
    // These tests mirror line() in the same order; change both together, or the text gets the
    // wrong look.
    if (s.status == VoiceStatus::waitingForWakeWord && s.transcript.isEmpty()) return QStringLiteral("hint");
    if (s.status == VoiceStatus::listening || !s.transcript.isEmpty()) return QStringLiteral("transcript");
    if (s.status == VoiceStatus::unavailable && s.lastError) return QStringLiteral("error");
    return {};
}

bool VoiceBarModel::tappable() const {
    return m_voice && m_voice->state().status != VoiceStatus::unavailable &&
           m_voice->state().status != VoiceStatus::initialising;
}

void VoiceBarModel::toggle() {
    if (!tappable()) return;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would die with the temporary lambda at the first suspension.
    detach(
        [](QPointer<VoiceBarModel> self, std::shared_ptr<VoiceNotifier> voice) -> QCoro::Task<> {
            switch (voice->state().status) {
            case VoiceStatus::waitingForWakeWord:
                co_await voice->stopWakeWordMode();
                break;
            case VoiceStatus::listening: {
                const QString heard = co_await voice->stopListening();
                const QString text = heard.trimmed();
                // With auto-send on, the final result has sent (or will send) the words.
                if (self && !voice->settings().autoSendOnPause && !text.isEmpty()) Q_EMIT self->transcriptReady(text);
                break;
            }
            // Idle and speaking end up here, since tappable() has already turned away the other
            // two states.
            default:
                co_await voice->startListening();
                break;
            }
        }(this, m_voice),
        "Voice");
}

void VoiceBarModel::onFinalTranscript(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_voice) return;
    detach(m_voice->stopListening(), "Voice");
    // With auto-send off nothing is emitted here, though listening still stops.
    if (m_voice->settings().autoSendOnPause) Q_EMIT transcriptReady(trimmed);
}

} // namespace corvanell
