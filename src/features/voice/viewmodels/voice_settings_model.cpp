#include "features/voice/viewmodels/voice_settings_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/voice/viewmodels/voice_notifier.h"

#include <QQmlEngine>

namespace corvanell {

VoiceSettingsModel::VoiceSettingsModel(QObject *parent) : QObject(parent) {}

VoiceSettingsModel::VoiceSettingsModel(Container &container, QObject *parent) : QObject(parent) { attach(container); }

void VoiceSettingsModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void VoiceSettingsModel::attach(Container &container) {
    m_container = &container;
    m_voice = container.hold(voiceStateProvider);
    m_settings = container.hold(voiceSettingsProvider);
    connect(m_voice.get(), &VoiceNotifier::stateChanged, this, &VoiceSettingsModel::changed);
    connect(m_settings.get(), &VoiceSettingsNotifier::changed, this, &VoiceSettingsModel::changed);
    Q_EMIT changed();
}

VoiceSettingsNotifier *VoiceSettingsModel::settings() const { return m_settings.get(); }

QString VoiceSettingsModel::wakeWord() const { return m_settings ? m_settings->settings().wakeWord : QString(); }
bool VoiceSettingsModel::wakeMode() const { return m_settings && m_settings->settings().continuousListening; }
bool VoiceSettingsModel::speakReplies() const { return m_settings && m_settings->settings().speakReplies; }
double VoiceSettingsModel::speechRate() const { return m_settings ? m_settings->settings().speechRate : 0.5; }
bool VoiceSettingsModel::autoSendOnPause() const { return m_settings && m_settings->settings().autoSendOnPause; }

QString VoiceSettingsModel::status() const {
    return voiceStatusName(m_voice ? m_voice->state().status : VoiceStatus::unavailable);
}

bool VoiceSettingsModel::available() const { return m_voice && m_voice->state().status != VoiceStatus::unavailable; }

QString VoiceSettingsModel::unavailableText() const {
    if (!m_voice || m_voice->state().status != VoiceStatus::unavailable) return {};
    return m_voice->state().lastError.value_or(QStringLiteral("Voice not available on this device"));
}

void VoiceSettingsModel::setWakeWord(const QString &text) {
    if (m_settings) detach(m_settings->setWakeWord(text), "Voice");
}

void VoiceSettingsModel::setWakeMode(bool on) {
    if (!m_settings || !m_voice) return;
    detach(
        [](std::shared_ptr<VoiceSettingsNotifier> settings, std::shared_ptr<VoiceNotifier> voice,
           bool on) -> QCoro::Task<> {
            co_await settings->setContinuousListening(on);
            if (on) co_await voice->startWakeWordMode();
            else co_await voice->stopWakeWordMode();
        }(m_settings, m_voice, on),
        "Voice");
}

void VoiceSettingsModel::setSpeakReplies(bool on) {
    if (m_settings) detach(m_settings->setSpeakReplies(on), "Voice");
}

void VoiceSettingsModel::setSpeechRate(double rate) {
    if (m_settings) detach(m_settings->setSpeechRate(rate), "Voice");
}

void VoiceSettingsModel::setAutoSendOnPause(bool on) {
    if (m_settings) detach(m_settings->setAutoSendOnPause(on), "Voice");
}

} // namespace corvanell
