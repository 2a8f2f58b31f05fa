/*
 * Turns the voice settings into JSON and back, and keeps the current ones in memory with a copy in
 * local storage. The notifier loads the record in its constructor; each setter then copies the
 * current settings, changes one field and passes the whole record to update. That method changes
 * the memory state and signals before it writes, so listeners need not wait for the storage.
 * Unreadable stored text leads to the defaults instead of an error for the caller.
 */
#include "features/voice/models/voice_settings.h"

#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <stdexcept>

namespace corvanell {
namespace {

const AppLogger voiceSettingsLog(lcVoice, "VoiceSettings");

// The key goes into the message because load logs it; it is the only hint as to which field
// spoiled the record.
[[noreturn]] void wrongType(const char *key) {
    throw std::invalid_argument(std::string("\"") + key + "\" has the wrong type");
}

// The type check is strict: 1 or "true" in place of a boolean throws and is not converted. Only a
// missing key or null takes the fallback.
bool readBool(const QJsonObject &json, const char *key, bool fallback) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isBool()) wrongType(key);
    return v.toBool();
}

// An empty string is a value like any other and does not take the fallback.
QString readString(const QJsonObject &json, const char *key, const QString &fallback) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isString()) wrongType(key);
    return v.toString();
}

// JSON has one number type, so isDouble also accepts whole numbers such as 1500.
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
    // An unset voice leaves its key out altogether, and fromJson reads a missing key as unset, so
    // the optional survives a round trip.
    if (voiceId) json.insert(QStringLiteral("voice_id"), *voiceId);
    return json;
}

VoiceSettings VoiceSettings::fromJson(const QJsonObject &json) {
    // A default-built record supplies the fallbacks, so the default values are written down only
    // in the struct.
    const VoiceSettings d;
    VoiceSettings s;
    s.enabled = readBool(json, "enabled", d.enabled);
    s.wakeWord = readString(json, "wake_word", d.wakeWord);
    s.continuousListening = readBool(json, "continuous_listening", d.continuousListening);
    s.speakReplies = readBool(json, "speak_replies", d.speakReplies);
    // Read without readString, which must return some string and so could not tell an absent voice
    // from an empty one.
    const QJsonValue voice = json.value(QLatin1String("voice_id"));
    if (!voice.isUndefined() && !voice.isNull()) {
        if (!voice.isString()) wrongType("voice_id");
        s.voiceId = voice.toString();
    }
    s.speechRate = readNumber(json, "speech_rate", d.speechRate);
    s.autoSendOnPause = readBool(json, "auto_send_on_pause", d.autoSendOnPause);
    // Read as a double so the range can be checked before the conversion to int, which would be
    // undefined for a value that does not fit. 1800.9 becomes 1800, while -5 or 3000000000 gives
    // 1500.
    const double pause = readNumber(json, "auto_send_pause_ms", d.autoSendPauseMs);
    // Truncated; a value outside the int range keeps the default.
    s.autoSendPauseMs = pause >= 0 && pause < 2'147'483'647.0 ? int(pause) : d.autoSendPauseMs;
    return s;
}

// load reads m_storage, so that member must stay declared before m_settings in the class; members
// are initialized in declaration order.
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
    // One wrong type discards the whole record, not just its field: with "enabled" stored as 1 and
    // "speech_rate" as 0.8, the rate also returns to 0.5. The stored text stays as it is until the
    // next update.
    try {
        return VoiceSettings::fromJson(doc.object());
    } catch (const std::exception &e) {
        voiceSettingsLog.warning(QStringLiteral("voice settings decode failed: ") + QString::fromUtf8(e.what()) +
                     QStringLiteral(" — using defaults."));
        return {};
    }
}

QCoro::Task<bool> VoiceSettingsNotifier::update(VoiceSettings settings) {
    QPointer<VoiceSettingsNotifier> self(this);
    // Kept for a refused write. If the rate goes from 0.5 to 0.8 and the write fails, 0.5 comes
    // back; if another change has made it 0.9 during the wait, the comparison with settings fails
    // and 0.9 stays.
    const VoiceSettings previous = m_settings;
    m_settings = settings;
    Q_EMIT changed();
    const QString text = QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
    const bool stored = co_await m_storage.setString(kStorageKey, text);
    // A refused write (logged by the store) puts the previous state back.
    if (!stored && self && m_settings == settings) {
        m_settings = previous;
        Q_EMIT changed();
    }
    // The result lives in the coroutine's own frame, so it can be returned even when the notifier
    // was destroyed during the wait.
    co_return stored;
}

// A text of blanks only becomes an empty wake word; it does not bring back the default.
QCoro::Task<bool> VoiceSettingsNotifier::setWakeWord(QString text) {
    VoiceSettings next = m_settings;
    next.wakeWord = text.trimmed();
    QCoro::Task<bool> store = update(next);
    co_return co_await store;
}

QCoro::Task<bool> VoiceSettingsNotifier::setSpeechRate(double rate) {
    VoiceSettings next = m_settings;
    next.speechRate = rate;
    // A QCoro task starts when it is called, so the new state is in place before the wait below. A
    // second setter called right after this one therefore builds on the new rate and writes both
    // changes.
    QCoro::Task<bool> store = update(next);
    co_return co_await store;
}

QCoro::Task<bool> VoiceSettingsNotifier::setSpeakReplies(bool on) {
    VoiceSettings next = m_settings;
    next.speakReplies = on;
    QCoro::Task<bool> store = update(next);
    co_return co_await store;
}

QCoro::Task<bool> VoiceSettingsNotifier::setContinuousListening(bool on) {
    VoiceSettings next = m_settings;
    next.continuousListening = on;
    QCoro::Task<bool> store = update(next);
    co_return co_await store;
}

// Only the switch changes. autoSendPauseMs keeps its value, so turning the option on again uses
// the same pause.
QCoro::Task<bool> VoiceSettingsNotifier::setAutoSendOnPause(bool on) {
    VoiceSettings next = m_settings;
    next.autoSendOnPause = on;
    QCoro::Task<bool> store = update(next);
    co_return co_await store;
}

} // namespace corvanell
