#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/voice/models/voice_settings.h"
#include "features/voice/services/voice_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

enum class VoiceStatus { unavailable, initialising, idle, listening, waitingForWakeWord, speaking };
QString voiceStatusName(VoiceStatus status);

struct VoiceState {
    VoiceStatus status = VoiceStatus::initialising;
    QString transcript;
    std::optional<QString> lastError;
};

// The voice state the screens show, and the operations behind the voice bar,
// the settings and spoken replies. One per process.
class VoiceNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kUnavailableText =
        QStringLiteral("Mic or speech engine not available. Check your microphone and system speech settings.");
    static constexpr std::chrono::milliseconds kBackToWaiting{500};

    // `settings` reads the current user's settings when an operation needs them.
    VoiceNotifier(VoiceService &service, std::function<VoiceSettings()> settings, Clock &clock,
                  QObject *parent = nullptr);

    const VoiceState &state() const { return m_state; }
    VoiceService &service() { return m_service; }
    VoiceSettings settings() const { return m_settings(); }

    QCoro::Task<> startListening();
    // Stops listening; the transcript heard (the empty text while unavailable).
    QCoro::Task<QString> stopListening();
    QCoro::Task<> startWakeWordMode();
    QCoro::Task<> stopWakeWordMode();
    QCoro::Task<> speakReply(QString text, QString voiceName = {}, QString voiceLocale = {},
                             std::optional<double> pitch = std::nullopt, std::optional<double> rateOverride = std::nullopt);

    // The command heard after the wake phrase goes to `handler` while `owner`
    // lives (the open chat screen); a newer owner replaces it.
    void setTranscriptHandler(QObject *owner, std::function<void(QString)> handler);
    void clearTranscriptHandler(QObject *owner);

Q_SIGNALS:
    void stateChanged();
    // The engines' start ended (ready or unavailable).
    void initialized();

private:
    QCoro::Task<> init();
    QCoro::Task<bool> whenStarted();
    void set(std::optional<VoiceStatus> status, std::optional<QString> transcript,
             std::optional<QString> lastError = std::nullopt);
    void onWakeCommand(const QString &command);

    VoiceService &m_service;
    std::function<VoiceSettings()> m_settings;
    Clock &m_clock;
    VoiceState m_state;
    bool m_subscribed = false;
    QPointer<QObject> m_handlerOwner;
    std::function<void(QString)> m_handler;
};

inline const Provider<VoiceNotifier> voiceStateProvider{"voiceState", [](Ref &ref) {
    QPointer<Container> container = &ref.container();
    auto settings = [container]() -> VoiceSettings {
        if (!container || container->isDisposed()) return {};
        return container->read(voiceSettingsProvider).settings();
    };
    return std::make_unique<VoiceNotifier>(ref.read(voiceServiceProvider), settings, ref.read(clockProvider));
}};

} // namespace corvanell
