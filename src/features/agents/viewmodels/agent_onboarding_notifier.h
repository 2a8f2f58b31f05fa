#pragma once

#include "core/di/container.h"
#include "features/agents/services/agent_onboarding_service.h"
#include "shared/models/row_list_model.h"

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// One agent's set-up conversation as shown.
struct AgentOnboardingViewModel {
    QString agentId;
    AgentOnboardingState onboardingState;
    QList<Message> messages;  // oldest first
    bool isComplete = false;
};

// Holds one agent's set-up conversation, in memory only: leaving the screen
// and coming back resumes it; a new process starts with the greeting again.
class AgentOnboardingNotifier : public QObject {
    Q_OBJECT
public:
    AgentOnboardingNotifier(Container &container, QString agentId, QObject *parent = nullptr);

    const AgentOnboardingViewModel &state() const { return m_state; }

    // One answer: the user's message and the agent's reply are added
    // together. Ignored once the conversation is complete. The answer that
    // completes it writes the answers into the agent without waiting.
    void handleUserMessage(const QString &text);

    // Writes the answers into the stored agent (nothing when none is stored).
    static QCoro::Task<> finalizeAgent(QPointer<Container> container, QString agentId, AgentOnboardingState state);

Q_SIGNALS:
    void changed();

private:
    QPointer<Container> m_container;
    std::shared_ptr<AgentOnboardingService> m_service;
    AgentOnboardingViewModel m_state;
};

extern const Family<AgentOnboardingNotifier, QString> agentOnboardingProvider;

// The onboarding screen's view of one conversation (set `agentId`).
class AgentOnboardingScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    // Roles: id, text, fromUser; a new answer is inserted as two rows.
    Q_PROPERTY(corvanell::RowListModelBase *messages READ messages CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit AgentOnboardingScreenModel(QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString &id);
    RowListModel<Message> *messages() { return &m_messages; }
    double progress() const;
    bool complete() const;

    // Trims the text; blanks are ignored (false).
    Q_INVOKABLE bool send(const QString &text);
    Q_INVOKABLE void startChatting();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void agentIdChanged();
    void changed();

private:
    void bind();
    void syncMessages();
    QPointer<Container> m_container;
    QString m_agentId;
    std::shared_ptr<AgentOnboardingNotifier> m_notifier;
    QMetaObject::Connection m_link;
    RowListModel<Message> m_messages;
};

} // namespace corvanell
