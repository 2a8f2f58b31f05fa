#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "features/analytics/models/routing_decision.h"
#include "features/analytics/models/usage_stat.h"
#include "features/analytics/services/agent_lookup.h"
#include "features/automation/services/schedule_run_stream.h"
#include "shared/services/llm/curated_models.h"
#include "shared/services/llm/llm_types.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QList>
#include <QObject>
#include <QPair>
#include <functional>

namespace corvanell {

// The tokens of one model turn as the service reported them. The cache
// counts are input tokens written to or read from the prompt cache.
struct TurnTokens {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cacheWrite = 0;
    qint64 cacheRead = 0;
    qint64 total() const { return input + output + cacheWrite + cacheRead; }
    static TurnTokens of(const LlmUsage &usage) {
        return {usage.inputTokens, usage.outputTokens, usage.cacheCreationInputTokens, usage.cacheReadInputTokens};
    }
};

// A turn's cost in US dollars at a model's prices: cache writes at 1.25 and
// cache reads at 0.1 times the input price.
double turnCostUsd(const AvailableModel &model, const TurnTokens &tokens);

// Per-agent totals in the order agent ids first appear.
using AgentTotals = QList<QPair<QString, UsageStat>>;

// The two local logs of usage and routing, and every question asked of them.
// Records are saved whole, without waiting, at most once per turn of the
// event loop; nothing is saved before the stored logs have loaded, so an
// early record never overwrites the history.
class AnalyticsService : public QObject {
    Q_OBJECT
public:
    static inline const QString kUsageKey = declareUserKey(QStringLiteral("repo.analytics.v1"));
    static inline const QString kRoutingKey = declareUserKey(QStringLiteral("repo.routing_decisions.v1"));
    static constexpr qsizetype kMaxRoutingDecisions = 5000;

    // Loads the stored logs on the next turn of the event loop. `runs` and
    // `schedules` may be null (no scheduler).
    AnalyticsService(JsonStore &store, Clock &clock, AgentLookup &agents, ScheduleRunStream *runs,
                     ScheduleListNotifier *schedules, QObject *parent = nullptr);

    bool isLoaded() const { return m_loaded; }

    void recordMessage(const QString &agentId, qint64 inputTokens, qint64 outputTokens);
    void recordMessage(const QString &agentId, const TurnTokens &tokens);
    void recordRun(const QString &agentId);
    void recordRoutingDecision(const QString &agentId, qint64 inputTokens, const QString &intent,
                               const QString &configuredModelId, qint64 outputTokens, const QString &reason,
                               const QString &routedModelId, qint64 cacheWriteTokens = 0, qint64 cacheReadTokens = 0);

    const QList<UsageStat> &usage() const { return m_usage; }
    const QList<RoutingDecision> &routingDecisions() const { return m_routing; }

    qint64 totalMessages() const;
    qint64 totalMinutesSaved() const;
    double totalCostUsd() const;
    // `days` (day, messages) pairs ending today, oldest first.
    QList<QPair<QDateTime, qint64>> messagesPerDay(int days = 14) const;
    AgentTotals totalsByAgent() const;
    double dailySpendForAgent(const QString &agentId) const;
    double monthToDateForAgent(const QString &agentId) const;
    RoutingSavingsSummary routingSavings(const QDateTime &since) const;
    RoutingSavingsSummary monthToDateRoutingSavings() const;

    // The local midnight that starts today, and the first of this month.
    QDateTime today() const;
    QDateTime startOfMonth() const;

Q_SIGNALS:
    void changed();

private:
    void load();
    void onRun(const ScheduleRun &run);
    void append(UsageStat stat);
    // The running sums every query reads, so that no query walks the logs.
    void indexUsage(const UsageStat &stat);
    void indexDecision(const RoutingDecision &decision);
    void reindex();
    void trimRouting();
    void scheduleSave(bool usage, bool routing);
    void save();

    JsonStore &m_store;
    Clock &m_clock;
    AgentLookup &m_agents;
    ScheduleListNotifier *m_schedules;
    QList<UsageStat> m_usage;
    QList<RoutingDecision> m_routing;

    qint64 m_totalMessages = 0;
    qint64 m_totalMinutes = 0;
    double m_totalCost = 0;
    QHash<qint64, qint64> m_messagesByDay;                  // local midnight (ms) -> messages
    QHash<QString, QMap<qint64, double>> m_costByAgentDay;  // agent -> local midnight (ms) -> cost
    AgentTotals m_totals;
    QHash<QString, qsizetype> m_totalsIndex;
    // Per decision, in log order: its time (ms) and the tiers of its routed
    // and configured models.
    struct DecisionKey {
        qint64 ms;
        QString routedTier;
        QString configuredTier;
    };
    QList<DecisionKey> m_routingKeys;
    bool m_loaded = false;
    bool m_usageDirty = false;
    bool m_routingDirty = false;
    bool m_saveQueued = false;
};

extern const Provider<AnalyticsService> analyticsServiceProvider;

} // namespace corvanell
