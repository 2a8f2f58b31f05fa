#include "features/voice/viewmodels/voice_notifier.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace corvanell {
namespace {

const AppLogger voiceNotifierLog(lcVoice, "Voice");

} // namespace

QString voiceStatusName(VoiceStatus status) {
    switch (status) {
    case VoiceStatus::unavailable: return QStringLiteral("unavailable");
    case VoiceStatus::initialising: return QStringLiteral("initialising");
    case VoiceStatus::idle: return QStringLiteral("idle");
    case VoiceStatus::listening: return QStringLiteral("listening");
    case VoiceStatus::waitingForWakeWord: return QStringLiteral("waitingForWakeWord");
    case VoiceStatus::speaking: return QStringLiteral("speaking");
    }
    return {};
}

VoiceNotifier::VoiceNotifier(VoiceService &service, std::function<VoiceSettings()> settings, Clock &clock,
                             QObject *parent)
    : QObject(parent), m_service(service), m_settings(std::move(settings)), m_clock(clock) {
    // The engines start once the caller has finished building the state.
    QTimer::singleShot(0, this, [this] { detach(init(), "VoiceNotifier::init"); });
}

QCoro::Task<> VoiceNotifier::init() {
    QPointer self = this;
    bool ready = false;
    QString failure;
    try {
        ready = co_await m_service.initialize();
    } catch (const std::exception &e) {
        voiceNotifierLog.warning(QStringLiteral("Voice could not start: ") + QString::fromUtf8(e.what()));
        failure = QStringLiteral("Voice init failed: ") + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        set(VoiceStatus::unavailable, std::nullopt, failure);
    } else if (!ready) {
        set(VoiceStatus::unavailable, std::nullopt, kUnavailableText);
    } else {
        if (!m_subscribed) {
            m_subscribed = true;
            connect(&m_service, &VoiceService::transcript, this,
                    [this](const QString &text) { set(std::nullopt, text); });
        }
        set(VoiceStatus::idle, std::nullopt);
    }
    Q_EMIT initialized();
}

// Operations asked for while the engines still start wait for them; false
// when the notifier went away meanwhile.
QCoro::Task<bool> VoiceNotifier::whenStarted() {
    if (m_state.status != VoiceStatus::initialising) co_return true;
    QPointer self = this;
    co_await qCoro(this, &VoiceNotifier::initialized);
    co_return bool(self);
}

// Any change that names no error clears the previous one.
void VoiceNotifier::set(std::optional<VoiceStatus> status, std::optional<QString> transcript,
                        std::optional<QString> lastError) {
    if (status) m_state.status = *status;
    if (transcript) m_state.transcript = *transcript;
    m_state.lastError = std::move(lastError);
    Q_EMIT stateChanged();
}

QCoro::Task<> VoiceNotifier::startListening() {
    // Awaited into a name: GCC 12 leaks the frame of a co_await in a condition.
    const bool started = co_await whenStarted();
    if (!started) co_return;
    if (m_state.status == VoiceStatus::unavailable) co_return;
    set(VoiceStatus::listening, QString());
    const VoiceSettings s = m_settings();
    std::optional<std::chrono::milliseconds> pause;
    if (s.autoSendOnPause) pause = std::chrono::milliseconds(s.autoSendPauseMs);
    co_await m_service.startListening(pause);
}

QCoro::Task<QString> VoiceNotifier::stopListening() {
    if (m_state.status == VoiceStatus::unavailable) co_return QString();
    QPointer self = this;
    co_await m_service.stopListening();
    if (!self) co_return QString();
    const QString heard = m_state.transcript;
    set(VoiceStatus::idle, std::nullopt);
    co_return heard;
}

QCoro::Task<> VoiceNotifier::startWakeWordMode() {
    // Awaited into a name: GCC 12 leaks the frame of a co_await in a condition.
    const bool started = co_await whenStarted();
    if (!started) co_return;
    if (m_state.status == VoiceStatus::unavailable || m_state.status == VoiceStatus::waitingForWakeWord) co_return;
    const VoiceSettings s = m_settings();
    if (!s.continuousListening) co_return;
    if (s.wakeWord.trimmed().isEmpty()) {
        // Every utterance would "contain" an empty phrase and go to the agent.
        voiceNotifierLog.info(QStringLiteral("Wake word mode not started: no wake phrase is set"));
        co_return;
    }
    set(VoiceStatus::waitingForWakeWord, QString());
    QPointer self = this;
    // A named callback: a closure made inside the awaited call would be a
    // temporary of the co_await expression, which this compiler destroys twice.
    std::function<void(QString)> onWake = [self](QString command) {
        if (self) self->onWakeCommand(command);
    };
    co_await m_service.startWakeWordListening(std::move(onWake), s.wakeWord);
}

void VoiceNotifier::onWakeCommand(const QString &command) {
    set(VoiceStatus::listening, command);
    const QString trimmed = command.trimmed();
    if (!trimmed.isEmpty() && m_handler && m_handlerOwner) {
        const auto handler = m_handler;
        handler(trimmed);
    }
    m_clock.callAfter(kBackToWaiting, this, [this] {
        if (m_state.status != VoiceStatus::unavailable) set(VoiceStatus::waitingForWakeWord, QString());
    });
}

QCoro::Task<> VoiceNotifier::stopWakeWordMode() {
    QPointer self = this;
    co_await m_service.stopWakeWordListening();
    if (self && m_state.status != VoiceStatus::unavailable) set(VoiceStatus::idle, QString());
}

QCoro::Task<> VoiceNotifier::speakReply(QString text, QString voiceName, QString voiceLocale, std::optional<double> pitch,
                                        std::optional<double> rateOverride) {
    // Awaited into a name: GCC 12 leaks the frame of a co_await in a condition.
    const bool started = co_await whenStarted();
    if (!started) co_return;
    if (m_state.status == VoiceStatus::unavailable) co_return;
    const VoiceSettings s = m_settings();
    if (!s.speakReplies) co_return;
    set(VoiceStatus::speaking, std::nullopt);
    QPointer self = this;
    co_await m_service.speak(text, voiceLocale, voiceName, pitch.value_or(1.0), rateOverride.value_or(s.speechRate));
    if (self) set(VoiceStatus::idle, std::nullopt);
}

void VoiceNotifier::setTranscriptHandler(QObject *owner, std::function<void(QString)> handler) {
    m_handlerOwner = owner;
    m_handler = std::move(handler);
    if (owner) {
        // Dropped with its owner, so no call reaches a closed chat.
        connect(owner, &QObject::destroyed, this, [this, owner] { clearTranscriptHandler(owner); });
    }
}

void VoiceNotifier::clearTranscriptHandler(QObject *owner) {
    if (m_handlerOwner && m_handlerOwner != owner) return;
    m_handlerOwner = nullptr;
    m_handler = nullptr;
}

} // namespace corvanell
