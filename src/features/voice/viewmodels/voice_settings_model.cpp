/*
 * Backs the voice settings screen by joining two shared notifiers: one holds the stored options,
 * the other the live voice status. Getters read through to them, and a change in either is
 * forwarded as the single changed signal. Most setters hand their storing task to report(), which
 * waits for the result and shows a message on failure. setWakeMode() runs its own coroutine
 * instead, because it must also start or stop listening once the choice is stored.
 */
#include "features/voice/viewmodels/voice_settings_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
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
    m_messages = container.hold(messageBarProvider);
    connect(m_voice.get(), &VoiceNotifier::stateChanged, this, &VoiceSettingsModel::changed);
    connect(m_settings.get(), &VoiceSettingsNotifier::changed, this, &VoiceSettingsModel::changed);
    Q_EMIT changed();
}

VoiceSettingsNotifier *VoiceSettingsModel::settings() const { return m_settings.get(); }

QString VoiceSettingsModel::wakeWord() const { return m_settings ? m_settings->settings().wakeWord : QString(); }
bool VoiceSettingsModel::wakeMode() const { return m_settings && m_settings->settings().continuousListening; }
bool VoiceSettingsModel::speakReplies() const { return m_settings && m_settings->settings().speakReplies; }
// Before attach() the rate reads 0.5, while the switches read false and the wake phrase is empty.
double VoiceSettingsModel::speechRate() const { return m_settings ? m_settings->settings().speechRate : 0.5; }
bool VoiceSettingsModel::autoSendOnPause() const { return m_settings && m_settings->settings().autoSendOnPause; }

QString VoiceSettingsModel::status() const {
    return voiceStatusName(m_voice ? m_voice->state().status : VoiceStatus::unavailable);
}

// Initialising counts as available, so voice is reported missing only once the engines' start has
// failed.
bool VoiceSettingsModel::available() const { return m_voice && m_voice->state().status != VoiceStatus::unavailable; }

QString VoiceSettingsModel::unavailableText() const {
    if (!m_voice || m_voice->state().status != VoiceStatus::unavailable) return {};
    // The notifier's own reason comes first; the fixed text covers an unavailable state that
    // carries no error.
    return m_voice->state().lastError.value_or(QStringLiteral("Voice not available on this device"));
}

const QString &VoiceSettingsModel::notSavedText() {
    static const QString text = QStringLiteral("Voice setting not saved.");
    return text;
}

// Takes the task by value and moves it into the coroutine, which keeps it alive after the setter
// has returned. The message bar is held by shared pointer, so it stays valid across the wait.
void VoiceSettingsModel::report(QCoro::Task<bool> change) {
    detach(
        [](QCoro::Task<bool> change, QPointer<VoiceSettingsModel> self,
           std::shared_ptr<MessageBar> messages) -> QCoro::Task<> {
            // The settings put the old value back themselves; the screen says so.
            const bool stored = co_await change;
            // A screen closed in the meantime shows no message.
            if (self && !stored) messages->show(notSavedText());
        }(std::move(change), this, m_messages),
        "Voice");
}

void VoiceSettingsModel::setWakeWord(const QString &text) {
    if (m_settings) report(m_settings->setWakeWord(text));
}

// Works in two steps, store and then switch. The shared pointers let both finish even if the
// screen closes in between; self only decides whether a failure is shown.
void VoiceSettingsModel::setWakeMode(bool on) {
    if (!m_settings || !m_voice) return;
    detach(
        [](std::shared_ptr<VoiceSettingsNotifier> settings, std::shared_ptr<VoiceNotifier> voice,
           std::shared_ptr<MessageBar> messages, QPointer<VoiceSettingsModel> self, bool on) -> QCoro::Task<> {
            QCoro::Task<bool> store = settings->setContinuousListening(on);
            const bool stored = co_await store;
            if (!stored) {
                // Listening stays as the stored choice has it.
                if (self) messages->show(notSavedText());
                co_return;
            }
            // Must come after the store: startWakeWordMode() reads the settings again and returns
            // at once while continuousListening is still off.
            if (on) co_await voice->startWakeWordMode();
            else co_await voice->stopWakeWordMode();
        }(m_settings, m_voice, m_messages, this, on),
        "Voice");
}

void VoiceSettingsModel::setSpeakReplies(bool on) {
    if (m_settings) report(m_settings->setSpeakReplies(on));
}

void VoiceSettingsModel::setSpeechRate(double rate) {
    if (m_settings) report(m_settings->setSpeechRate(rate));
}

void VoiceSettingsModel::setAutoSendOnPause(bool on) {
    if (m_settings) report(m_settings->setAutoSendOnPause(on));
}

} // namespace corvanell
