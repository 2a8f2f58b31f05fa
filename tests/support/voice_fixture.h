#pragma once

#include "core/di/container.h"
#include "support/voice_engines.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace corvanell::test {

// Scripted speech engines behind the container's voice service, driven by
// QML tests: the recogniser hears what a test says.
class VoiceFixture : public QObject {
    Q_OBJECT
public:
    // Before the voice service is first read.
    void install(Container &container);

    Q_INVOKABLE void hear(const QString &words, bool final);
    Q_INVOKABLE void endTurn();
    Q_INVOKABLE bool listening() const { return m_stt && m_stt->listening; }
    Q_INVOKABLE int turns() const { return m_stt ? int(m_stt->turns.size()) : 0; }
    Q_INVOKABLE QStringList spoken() const { return m_tts ? m_tts->spoken : QStringList(); }

private:
    QPointer<ScriptedRecognizer> m_stt;
    QPointer<ScriptedSynthesizer> m_tts;
};

} // namespace corvanell::test
