#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class MessageBar;
class VoiceNotifier;
class VoiceSettingsNotifier;

// The voice options of the settings screens: the wake phrase and its mode,
// spoken replies, their pace and sending after a pause; with whether voice
// works on this machine and, when not, why. A change that cannot be stored
// goes back, and the app's message bar says it was not saved.
class VoiceSettingsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString wakeWord READ wakeWord NOTIFY changed)
    Q_PROPERTY(bool wakeMode READ wakeMode NOTIFY changed)
    Q_PROPERTY(bool speakReplies READ speakReplies NOTIFY changed)
    Q_PROPERTY(double speechRate READ speechRate NOTIFY changed)
    Q_PROPERTY(bool autoSendOnPause READ autoSendOnPause NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY changed)
public:
    explicit VoiceSettingsModel(QObject *parent = nullptr);
    VoiceSettingsModel(Container &container, QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    QString wakeWord() const;
    bool wakeMode() const;
    bool speakReplies() const;
    double speechRate() const;
    bool autoSendOnPause() const;
    QString status() const;
    bool available() const;
    QString unavailableText() const;

    Q_INVOKABLE void setWakeWord(const QString &text);
    // Stores the choice and starts or stops listening for the wake phrase.
    Q_INVOKABLE void setWakeMode(bool on);
    Q_INVOKABLE void setSpeakReplies(bool on);
    Q_INVOKABLE void setSpeechRate(double rate);
    Q_INVOKABLE void setAutoSendOnPause(bool on);

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    VoiceSettingsNotifier *settings() const;
    // Awaits a change (not awaited by the caller) and says when it was not stored.
    void report(QCoro::Task<bool> change);
    static const QString &notSavedText();

    QPointer<Container> m_container;
    std::shared_ptr<VoiceNotifier> m_voice;
    std::shared_ptr<VoiceSettingsNotifier> m_settings;
    std::shared_ptr<MessageBar> m_messages;
};

} // namespace corvanell
