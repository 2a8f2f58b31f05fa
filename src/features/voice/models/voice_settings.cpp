#include "features/voice/models/voice_settings.h"

#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <stdexcept>

namespace corvanell {
namespace {

const AppLogger voiceSettingsLog(lcVoice, "VoiceSettings");

[[noreturn]] void wrongType(const char *key) {
    throw std::invalid_argument(std::string("\"") + key + "\" has the wrong type");
}

bool readBool(const QJsonObject &json, const char *key, bool fallback) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isBool()) wrongType(key);
    return v.toBool();
}

QString readString(const QJsonObject &json, const char *key, const QString &fallback) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isString()) wrongType(key);
    return v.toString();
}

double readNumber(const QJsonObject &json, const char *key, double fallback) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isDouble()) wrongType(key);
    return v.toDouble();
}

} // namespace

QJsonObject VoiceSettings::toJson() const {
    QJsonObject json{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("wake_word"), wakeWord},
        {QStringLiteral("continuous_listening"), continuousListening},
        {QStringLiteral("speak_replies"), speakReplies},
        {QStringLiteral("speech_rate"), speechRate},
        {QStringLiteral("auto_send_on_pause"), autoSendOnPause},
        {QStringLiteral("auto_send_pause_ms"), autoSendPauseMs},
    };
    if (voiceId) json.insert(QStringLiteral("voice_id"), *voiceId);
    return json;
}

VoiceSettings VoiceSettings::fromJson(const QJsonObject &json) {
    const VoiceSettings d;
    VoiceSettings s;
    s.enabled = readBool(json, "enabled", d.enabled);
    s.wakeWord = readString(json, "wake_word", d.wakeWord);
    s.continuousListening = readBool(json, "continuous_listening", d.continuousListening);
    s.speakReplies = readBool(json, "speak_replies", d.speakReplies);
    const QJsonValue voice = json.value(QLatin1String("voice_id"));
    if (!voice.isUndefined() && !voice.isNull()) {
        if (!voice.isString()) wrongType("voice_id");
        s.voiceId = voice.toString();
    }
    s.speechRate = readNumber(json, "speech_rate", d.speechRate);
    s.autoSendOnPause = readBool(json, "auto_send_on_pause", d.autoSendOnPause);
    const double pause = readNumber(json, "auto_send_pause_ms", d.autoSendPauseMs);
    // Truncated; a value outside the int range keeps the default.
    s.autoSendPauseMs = pause >= 0 && pause < 2'147'483'647.0 ? int(pause) : d.autoSendPauseMs;
    return s;
}

VoiceSettingsNotifier::VoiceSettingsNotifier(LocalStorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage), m_settings(load()) {}

VoiceSettings VoiceSettingsNotifier::load() const {
    const std::optional<QString> text = m_storage.getString(kStorageKey);
    if (!text || text->isEmpty()) return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        voiceSettingsLog.warning(QStringLiteral("voice settings decode failed: ") + parseError.errorString() +
                     QStringLiteral(" — using defaults."));
        return {};
    }
    if (!doc.isObject()) return {};
    try {
        return VoiceSettings::fromJson(doc.object());
    } catch (const std::exception &e) {
        voiceSettingsLog.warning(QStringLiteral("voice settings decode failed: ") + QString::fromUtf8(e.what()) +
                     QStringLiteral(" — using defaults."));
        return {};
    }
}

QCoro::Task<> VoiceSettingsNotifier::update(VoiceSettings settings) {
    m_settings = settings;
    Q_EMIT changed();
    const QString text = QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
    co_await m_storage.setString(kStorageKey, text);
}

QCoro::Task<> VoiceSettingsNotifier::setWakeWord(QString text) {
    VoiceSettings next = m_settings;
    next.wakeWord = text.trimmed();
    co_await update(next);
}

QCoro::Task<> VoiceSettingsNotifier::setSpeechRate(double rate) {
    VoiceSettings next = m_settings;
    next.speechRate = rate;
    co_await update(next);
}

QCoro::Task<> VoiceSettingsNotifier::setSpeakReplies(bool on) {
    VoiceSettings next = m_settings;
    next.speakReplies = on;
    co_await update(next);
}

QCoro::Task<> VoiceSettingsNotifier::setContinuousListening(bool on) {
    VoiceSettings next = m_settings;
    next.continuousListening = on;
    co_await update(next);
}

QCoro::Task<> VoiceSettingsNotifier::setAutoSendOnPause(bool on) {
    VoiceSettings next = m_settings;
    next.autoSendOnPause = on;
    co_await update(next);
}

} // namespace corvanell
