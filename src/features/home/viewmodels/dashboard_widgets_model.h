#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class ActionItemList;
class ActiveDelegatedTasks;
class AgentBudgets;
class AgentListNotifier;
class AnalyticsService;
class BriefingNotifier;
class Container;
class InboxTriageState;
class LlmSettingsNotifier;
class PendingApprovals;
class RecentDelegationEvents;
class UpcomingSchedules;

// What the twelve dashboard widgets show, each part rebuilt when its own
// source changes: the current brief, pending approvals, spend alerts, action
// items, the agents (pinned and quick talk), the last inbox triage, upcoming
// schedules, delegation activity and open delegated tasks, and the usage
// figures with this month's routing savings. Widgets only read it and
// navigate through it.
class DashboardWidgetsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Brief: "none", "morning", "evening" or "onDemand".
    Q_PROPERTY(QString briefKind READ briefKind NOTIFY briefChanged)
    Q_PROPERTY(QString briefLabel READ briefLabel NOTIFY briefChanged)
    Q_PROPERTY(QString briefText READ briefText NOTIFY briefChanged)
    // {title}, at most two, by place.
    Q_PROPERTY(corvanell::RowListModelBase *briefItems READ briefItems CONSTANT)
    Q_PROPERTY(QString briefMore READ briefMore NOTIFY briefChanged)  // "+3 more" or ""
    // Approvals: {id, agentId, title, input}. Each list below is matched by
    // its rows' identity (the id, or as named), so one record's change
    // signals its own row and the other widgets' rows are kept.
    Q_PROPERTY(corvanell::RowListModelBase *approvals READ approvals CONSTANT)
    // Spend alerts: {agentId, name, detail, exceeded}, highest ratio first; by agent.
    Q_PROPERTY(corvanell::RowListModelBase *spendAlerts READ spendAlerts CONSTANT)
    Q_PROPERTY(bool spendExceeded READ spendExceeded NOTIFY spendChanged)
    // Open action items, the first three: {id, text, source, sourceLabel, age}.
    Q_PROPERTY(corvanell::RowListModelBase *actionItems READ actionItems CONSTANT)
    Q_PROPERTY(int openActionCount READ openActionCount NOTIFY actionItemsChanged)
    // Agents: the first five {id, name, label, status, statusLabel, presence,
    // photo, dotLight, dotDark (the status dot on each theme)}.
    Q_PROPERTY(bool agentsLoading READ agentsLoading NOTIFY agentsChanged)
    Q_PROPERTY(QString agentsError READ agentsError NOTIFY agentsChanged)
    Q_PROPERTY(corvanell::RowListModelBase *pinnedAgents READ pinnedAgents CONSTANT)
    Q_PROPERTY(int agentTotal READ agentTotal NOTIFY agentsChanged)
    // Quick talk: the onboarded agents {id, text} and the one picked.
    Q_PROPERTY(corvanell::RowListModelBase *quickTalkAgents READ quickTalkAgents CONSTANT)
    Q_PROPERTY(QString selectedAgentId READ selectedAgentId WRITE setSelectedAgentId NOTIFY agentsChanged)
    // Inbox triage.
    Q_PROPERTY(bool inboxHasBatch READ inboxHasBatch NOTIFY inboxChanged)
    Q_PROPERTY(QString inboxSummary READ inboxSummary NOTIFY inboxChanged)
    Q_PROPERTY(QString inboxLastRun READ inboxLastRun NOTIFY inboxChanged)
    Q_PROPERTY(QString inboxEmptyBody READ inboxEmptyBody NOTIFY inboxChanged)
    // Upcoming schedules, the first three: {id, name, frequency}.
    Q_PROPERTY(corvanell::RowListModelBase *upcoming READ upcoming CONSTANT)
    Q_PROPERTY(int scheduleCount READ scheduleCount NOTIFY upcomingChanged)
    // The five newest delegation events: {id, status, headline, task, age}.
    Q_PROPERTY(corvanell::RowListModelBase *activity READ activity CONSTANT)
    // Open delegated tasks, the first five: {id, toAgentId, status, title, subtitle, age}.
    Q_PROPERTY(corvanell::RowListModelBase *tasks READ tasks CONSTANT)
    // Usage.
    Q_PROPERTY(QString spendText READ spendText NOTIFY analyticsChanged)
    Q_PROPERTY(QString messagesText READ messagesText NOTIFY analyticsChanged)
    Q_PROPERTY(bool hasRouting READ hasRouting NOTIFY analyticsChanged)
    Q_PROPERTY(QString savingsText READ savingsText NOTIFY analyticsChanged)
    Q_PROPERTY(QString savingsNote READ savingsNote NOTIFY analyticsChanged)
    // The tier bar's segments {tier, count, fraction, color} and legend
    // {tier, text, color}, by tier.
    Q_PROPERTY(corvanell::RowListModelBase *tierSegments READ tierSegments CONSTANT)
    Q_PROPERTY(corvanell::RowListModelBase *tierLegend READ tierLegend CONSTANT)
public:
    explicit DashboardWidgetsModel(QObject *parent = nullptr);
    explicit DashboardWidgetsModel(Container &container, QObject *parent = nullptr);
    ~DashboardWidgetsModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString briefKind() const { return m_briefKind; }
    QString briefLabel() const;
    QString briefText() const { return m_briefText; }
    MapListModel *briefItems() { return &m_briefItems; }
    QString briefMore() const { return m_briefMore; }
    MapListModel *approvals() { return &m_approvals; }
    MapListModel *spendAlerts() { return &m_spendAlerts; }
    bool spendExceeded() const { return m_spendExceeded; }
    MapListModel *actionItems() { return &m_actionItems; }
    int openActionCount() const { return m_openActions; }
    bool agentsLoading() const;
    QString agentsError() const;
    MapListModel *pinnedAgents() { return &m_pinned; }
    int agentTotal() const { return m_agentTotal; }
    MapListModel *quickTalkAgents() { return &m_quickTalk; }
    QString selectedAgentId() const { return m_selectedAgentId; }
    void setSelectedAgentId(const QString &id);
    bool inboxHasBatch() const { return m_inboxHasBatch; }
    QString inboxSummary() const { return m_inboxSummary; }
    QString inboxLastRun() const { return m_inboxLastRun; }
    QString inboxEmptyBody() const;
    MapListModel *upcoming() { return &m_upcomingRows; }
    int scheduleCount() const { return m_scheduleCount; }
    MapListModel *activity() { return &m_activity; }
    MapListModel *tasks() { return &m_tasks; }
    QString spendText() const { return m_spendText; }
    QString messagesText() const { return m_messagesText; }
    bool hasRouting() const { return m_hasRouting; }
    QString savingsText() const { return m_savingsText; }
    QString savingsNote() const { return m_savingsNote; }
    MapListModel *tierSegments() { return &m_tierSegments; }
    MapListModel *tierLegend() { return &m_tierLegend; }

    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void go(const QString &location);
    // Quick talk: the trimmed text, when not empty, waits in the next chat's
    // input; then the picked agent's chat opens. Nothing without an agent.
    Q_INVOKABLE void openQuickTalk(const QString &text);

    // Every part computed again (the relative times move on).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void briefChanged();
    void spendChanged();
    void actionItemsChanged();
    void agentsChanged();
    void inboxChanged();
    void upcomingChanged();
    void analyticsChanged();

private:
    void attach(Container &container);
    void bind();
    void rebuildBrief();
    void rebuildApprovals();
    void rebuildSpend();
    void rebuildActionItems();
    void rebuildAgents();
    void rebuildInbox();
    void rebuildUpcoming();
    void rebuildDelegation();
    void rebuildAnalytics();
    QDateTime now() const;
    QString agentName(const QString &id) const;

    QPointer<Container> m_container;
    std::shared_ptr<BriefingNotifier> m_brief;
    std::shared_ptr<PendingApprovals> m_pending;
    std::shared_ptr<AgentBudgets> m_budgets;
    std::shared_ptr<ActionItemList> m_items;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::shared_ptr<InboxTriageState> m_inbox;
    std::shared_ptr<LlmSettingsNotifier> m_llm;
    std::shared_ptr<UpcomingSchedules> m_upcomingSource;
    std::shared_ptr<RecentDelegationEvents> m_events;
    std::shared_ptr<ActiveDelegatedTasks> m_activeTasks;
    std::shared_ptr<AnalyticsService> m_analytics;
    QList<QMetaObject::Connection> m_links;

    MapListModel m_briefItems{mapRoles({"title"})};
    MapListModel m_approvals{mapRoles({"id", "agentId", "title", "input"}), mapKey(QStringLiteral("id"))};
    MapListModel m_spendAlerts{mapRoles({"agentId", "name", "detail", "exceeded"}), mapKey(QStringLiteral("agentId"))};
    MapListModel m_actionItems{mapRoles({"id", "text", "source", "sourceLabel", "age"}), mapKey(QStringLiteral("id"))};
    MapListModel m_pinned{
        mapRoles({"id", "name", "label", "status", "statusLabel", "presence", "photo", "dotLight", "dotDark"}),
        mapKey(QStringLiteral("id"))};
    MapListModel m_quickTalk{mapRoles({"id", "text"}), mapKey(QStringLiteral("id"))};
    MapListModel m_upcomingRows{mapRoles({"id", "name", "frequency"}), mapKey(QStringLiteral("id"))};
    MapListModel m_activity{mapRoles({"id", "status", "headline", "task", "age"}), mapKey(QStringLiteral("id"))};
    MapListModel m_tasks{mapRoles({"id", "toAgentId", "status", "title", "subtitle", "age"}), mapKey(QStringLiteral("id"))};
    MapListModel m_tierSegments{mapRoles({"tier", "count", "fraction", "color"}), mapKey(QStringLiteral("tier"))};
    MapListModel m_tierLegend{mapRoles({"tier", "text", "color"}), mapKey(QStringLiteral("tier"))};
    QString m_briefKind = QStringLiteral("none"), m_briefText, m_briefMore;
    bool m_spendExceeded = false;
    int m_openActions = 0;
    int m_agentTotal = 0;
    QString m_selectedAgentId;
    bool m_inboxHasBatch = false, m_hasKey = false;
    QString m_inboxSummary, m_inboxLastRun;
    int m_scheduleCount = 0;
    QString m_spendText, m_messagesText, m_savingsText, m_savingsNote;
    bool m_hasRouting = false;
};

} // namespace corvanell
