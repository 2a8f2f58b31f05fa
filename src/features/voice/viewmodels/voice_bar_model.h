#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class VoiceNotifier;

// The microphone control of the chat composer: what the button and the line
// beside it show, and the tap. Finished transcripts, and commands heard
// after the wake phrase while this bar's chat is open, come out as
// `transcriptReady`; nothing is delivered once the bar is gone.
class VoiceBarModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "unavailable", "initialising", "idle", "listening", "waitingForWakeWord", "speaking".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    // The line beside the button, and how it looks: "hint", "transcript", "error" or "".
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(QString lineKind READ lineKind NOTIFY changed)
    Q_PROPERTY(bool tappable READ tappable NOTIFY changed)
public:
    explicit VoiceBarModel(QObject *parent = nullptr);
    VoiceBarModel(Container &container, QObject *parent = nullptr);
    ~VoiceBarModel() override;
    void classBegin() override;
    void componentComplete() override {}

    QString status() const;
    QString transcript() const;
    QString lastError() const;
    QString tooltip() const;
    QString line() const;
    QString lineKind() const;
    bool tappable() const;

    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();
    void transcriptReady(const QString &text);

private:
    void attach(Container &container);
    void onFinalTranscript(const QString &text);

    QPointer<Container> m_container;
    std::shared_ptr<VoiceNotifier> m_voice;
};

} // namespace corvanell
