#pragma once

#include <QObject>
#include <QString>

namespace corvanell {
class Container;
}

namespace corvanell::test {

// For QML tests of the home screen, over the runner's container: the user's
// name, pending approvals, and a busy day for every dashboard widget.
class HomeFixture : public QObject {
    Q_OBJECT
public:
    void setContainer(Container *container) { m_container = container; }

    // Stores the "user_name" preference as the first-run wizard does.
    Q_INVOKABLE bool setUserName(const QString &name);
    Q_INVOKABLE void addApproval(const QString &id, const QString &agentId, const QString &agentName,
                                 const QString &tool);
    // Forgets every pending approval, brief, action item, triage run, schedule
    // and stored dashboard layout.
    Q_INVOKABLE void reset();
    // Something for every widget: a brief, action items, a triage run,
    // schedules, delegation activity and open tasks between the two agents,
    // usage with routing decisions, and the first agent over a daily cap.
    Q_INVOKABLE void seedBusyDay(const QString &firstAgentId, const QString &secondAgentId);

private:
    Container *m_container = nullptr;
};

} // namespace corvanell::test
