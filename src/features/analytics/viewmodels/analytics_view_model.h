#pragma once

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
    // Segments of the tier bar: {tier, count, color}; tiers with no turn left out.
    Q_PROPERTY(QVariantList tierSegments READ tierSegments NOTIFY changed)
    // Legend of the three tiers: {text, color}.
    Q_PROPERTY(QVariantList tierLegend READ tierLegend NOTIFY changed)
    // Rows of the tier table: {tier, configured, routed}.
    Q_PROPERTY(QVariantList tierRows READ tierRows NOTIFY changed)
    // Messages per day, oldest first (14 numbers).
    Q_PROPERTY(QVariantList dailyMessages READ dailyMessages NOTIFY changed)
    Q_PROPERTY(int dailyMax READ dailyMax NOTIFY changed)
    // One per agent in first-use order: {label, name, count, detail, cost}.
    Q_PROPERTY(QVariantList agentUsage READ agentUsage NOTIFY changed)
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
    QVariantList tierSegments() const { return m_tierSegments; }
    QVariantList tierLegend() const { return m_tierLegend; }
    QVariantList tierRows() const { return m_tierRows; }
    QVariantList dailyMessages() const { return m_dailyMessages; }
    int dailyMax() const { return m_dailyMax; }
    QVariantList agentUsage() const { return m_agentUsage; }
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
    QVariantList m_tierSegments, m_tierLegend, m_tierRows, m_dailyMessages, m_agentUsage;
    int m_dailyMax = 0;
    int m_agentMax = 0;
};

} // namespace corvanell
