#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class AgentLookup;
class AnalyticsService;
class Container;

// Everything the analytics screen shows, as texts and plain lists, rebuilt on
// every change of the usage records and of the agent list.
class AnalyticsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString messagesText READ messagesText NOTIFY changed)
    Q_PROPERTY(QString spendText READ spendText NOTIFY changed)
    Q_PROPERTY(QString timeSavedText READ timeSavedText NOTIFY changed)
    Q_PROPERTY(bool hasRouting READ hasRouting NOTIFY changed)
    Q_PROPERTY(QString savingsText READ savingsText NOTIFY changed)
    Q_PROPERTY(QString savingsNote READ savingsNote NOTIFY changed)
    Q_PROPERTY(QString reroutedText READ reroutedText NOTIFY changed)
    // Segments of the tier bar (roles tier, count, color); tiers with no turn
    // left out. `tierTotal`: the turns the segments hold together.
    Q_PROPERTY(corvanell::RowListModelBase *tierSegments READ tierSegments CONSTANT)
    Q_PROPERTY(int tierTotal READ tierTotal NOTIFY changed)
    // Legend of the three tiers: roles text, color.
    Q_PROPERTY(corvanell::RowListModelBase *tierLegend READ tierLegend CONSTANT)
    // Rows of the tier table: roles tier, configured, routed.
    Q_PROPERTY(corvanell::RowListModelBase *tierRows READ tierRows CONSTANT)
    // Messages per day, oldest first (14 numbers).
    Q_PROPERTY(QVariantList dailyMessages READ dailyMessages NOTIFY changed)
    Q_PROPERTY(int dailyMax READ dailyMax NOTIFY changed)
    // One per agent in first-use order: roles label, name, count, detail, cost.
    Q_PROPERTY(corvanell::RowListModelBase *agentUsage READ agentUsage CONSTANT)
    Q_PROPERTY(int agentMax READ agentMax NOTIFY changed)
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit AnalyticsViewModel(QObject *parent = nullptr);
    explicit AnalyticsViewModel(Container &container, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    QString messagesText() const { return m_messagesText; }
    QString spendText() const { return m_spendText; }
    QString timeSavedText() const { return m_timeSavedText; }
    bool hasRouting() const { return m_hasRouting; }
    QString savingsText() const { return m_savingsText; }
    QString savingsNote() const { return m_savingsNote; }
    QString reroutedText() const { return m_reroutedText; }
    MapListModel *tierSegments() { return &m_tierSegments; }
    int tierTotal() const { return m_tierTotal; }
    MapListModel *tierLegend() { return &m_tierLegend; }
    MapListModel *tierRows() { return &m_tierRows; }
    QVariantList dailyMessages() const { return m_dailyMessages; }
    int dailyMax() const { return m_dailyMax; }
    MapListModel *agentUsage() { return &m_agentUsage; }
    int agentMax() const { return m_agentMax; }

    // A bar label: names over 8 characters show their first 7 and "…".
    static QString barLabel(const QString &name);
    // "$" and the amount with 2 decimals.
    static QString dollars(double amount);

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    void rebuild();

    QPointer<AnalyticsService> m_analytics;
    QPointer<AgentLookup> m_agents;
    QString m_messagesText, m_spendText, m_timeSavedText;
    bool m_hasRouting = false;
    QString m_savingsText, m_savingsNote, m_reroutedText;
    MapListModel m_tierSegments{mapRoles({"tier", "count", "color"})};
    MapListModel m_tierLegend{mapRoles({"text", "color"})};
    MapListModel m_tierRows{mapRoles({"tier", "configured", "routed"})};
    MapListModel m_agentUsage{mapRoles({"label", "name", "count", "detail", "cost"})};
    QVariantList m_dailyMessages;
    int m_tierTotal = 0;
    int m_dailyMax = 0;
    int m_agentMax = 0;
};

} // namespace corvanell
