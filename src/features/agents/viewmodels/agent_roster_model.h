#pragma once

#include "features/agents/models/agent.h"
#include "shared/models/row_list_model.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class AgentListNotifier;

// The roster's rules: the status label, dot colour and presence of each
// agent status.
struct AgentStatusLook {
    QString label;     // "Active", "Resting", "Needs attention", "Paused"
    QString presence;  // "online", "idle", "offline"
};
AgentStatusLook agentStatusLook(AgentStatus status);
QColor statusColorFor(AgentStatus status, bool dark);
// "ROSTER · 1 AGENT", "ROSTER · 3 AGENTS".
QString rosterEyebrow(int count);

// The roster screen's state: follows the agent list (and its replacement
// after a change of user), opens chats, settings and onboarding through the
// router, and creates an agent from a picked role.
class AgentRosterModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // "" when none
    // Roles: id, name, label, statusLabel, presence, status, photo, onboardingComplete.
    Q_PROPERTY(corvanell::RowListModelBase *agents READ agents CONSTANT)
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit AgentRosterModel(QObject *parent = nullptr);
    AgentRosterModel(Container &container, QObject *parent = nullptr);
    ~AgentRosterModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool loading() const;
    QString error() const;
    RowListModel<Agent> *agents() { return &m_agents; }
    QString eyebrow() const;

    // The status dot's colour for a status name ("active", ...).
    Q_INVOKABLE QColor statusColor(const QString &status, bool dark) const;
    // The agent's chat, or its onboarding while that is not complete.
    Q_INVOKABLE void openAgent(const QString &agentId);
    Q_INVOKABLE void openSettings(const QString &agentId);
    // Creates an agent with the role and pushes its onboarding.
    Q_INVOKABLE void createFromRole(const QString &roleTemplateId);
    QCoro::Task<> createFromRoleTask(QString roleTemplateId);

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    void bind();
    const QList<Agent> *list() const;
    void syncRows();
    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_list;
    QMetaObject::Connection m_link;
    RowListModel<Agent> m_agents;
};

} // namespace corvanell
