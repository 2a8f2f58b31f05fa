#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/stored_keys.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The user's choices for talking to agents and hearing their replies.
struct VoiceSettings {
    bool enabled = true;                         // kept, not consulted
    QString wakeWord = QStringLiteral("hey corvanell");
    bool continuousListening = false;            // the wake-phrase mode
    bool speakReplies = true;
    std::optional<QString> voiceId;              // kept, not consulted
    double speechRate = 0.5;                     // 0..1, 0.5 the engine's normal pace
    bool autoSendOnPause = true;
    int autoSendPauseMs = 1500;

    QJsonObject toJson() const;
    // Missing keys and nulls take their defaults; a value of the wrong type
    // throws std::invalid_argument (the caller falls back to the defaults).
    static VoiceSettings fromJson(const QJsonObject &json);

    bool operator==(const VoiceSettings &) const = default;
};

// Loads the settings at first use and writes the whole record on every
// change. They belong to the device (the microphone, the speakers), so a
// sign-out keeps them.
class VoiceSettingsNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareDeviceKey(QStringLiteral("voice.settings.v1"));

    explicit VoiceSettingsNotifier(LocalStorageService &storage, QObject *parent = nullptr);

    const VoiceSettings &settings() const { return m_settings; }

    // Replaces the state at once, then writes it; completes with whether it
    // was stored. A refused write puts the previous state back, unless a later
    // change has replaced it meanwhile.
    QCoro::Task<bool> update(VoiceSettings settings);
    QCoro::Task<bool> setWakeWord(QString text);  // stored trimmed
    QCoro::Task<bool> setSpeechRate(double rate);
    QCoro::Task<bool> setSpeakReplies(bool on);
    QCoro::Task<bool> setContinuousListening(bool on);
    QCoro::Task<bool> setAutoSendOnPause(bool on);

Q_SIGNALS:
    void changed();

private:
    VoiceSettings load() const;

    LocalStorageService &m_storage;
    VoiceSettings m_settings;
};

inline const Provider<VoiceSettingsNotifier> voiceSettingsProvider{"voiceSettings", [](Ref &ref) {
    return std::make_unique<VoiceSettingsNotifier>(ref.read(localStorageProvider));
}};

} // namespace corvanell
