#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/record_log.h"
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
#include <memory>
#include <qcoro/qcorotask.h>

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
// Both are append-only tables of the chat database file (`RecordLog`): each
// record is written once, on the log's own thread, at most one write per turn
// of the event loop. The stored logs load once, on that thread (decoded and
// summed there); nothing is written before they have loaded, so a record made
// meanwhile lands after the history. Lists kept by earlier versions in the
// preferences store move into the tables at that load, once.
class AnalyticsService : public QObject {
    Q_OBJECT
public:
    // Where earlier versions kept the logs (whole JSON lists); read only to
    // move them into the tables, then removed.
    static inline const QString kUsageKey = declareUserKey(QStringLiteral("repo.analytics.v1"));
    static inline const QString kRoutingKey = declareUserKey(QStringLiteral("repo.routing_decisions.v1"));
    static inline const QString kUsageTable = QStringLiteral("usage_records");
    static inline const QString kRoutingTable = QStringLiteral("routing_records");
    static constexpr qsizetype kMaxRoutingDecisions = 5000;

    // Loads the stored logs from the chat database file at `logFile`, from
    // the next turn of the event loop on. `runs` and `schedules` may be null
    // (no scheduler).
    AnalyticsService(LocalStorageService &storage, const QString &logFile, Clock &clock, AgentLookup &agents,
                     ScheduleRunStream *runs, ScheduleListNotifier *schedules, QObject *parent = nullptr);
    ~AnalyticsService() override;

    // Whether the stored logs are in memory (also after a load that failed:
    // the logs then read as empty).
    bool isLoaded() const { return m_loaded; }
    // Completes when every record made so far is in the file (or its write failed).
    QCoro::Task<> whenWritten();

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

    // The running sums every query reads, so that no query walks the logs.
    struct UsageIndex {
        qint64 totalMessages = 0;
        qint64 totalMinutes = 0;
        double totalCost = 0;
        QHash<qint64, qint64> messagesByDay;                  // local midnight (ms) -> messages
        QHash<QString, QMap<qint64, double>> costByAgentDay;  // agent -> local midnight (ms) -> cost
        AgentTotals totals;
        QHash<QString, qsizetype> totalsIndex;
        void add(const UsageStat &stat);
    };
    // Per decision, in log order: its time (ms) and the tiers of its routed
    // and configured models.
    struct DecisionKey {
        qint64 ms;
        QString routedTier;
        QString configuredTier;
        static DecisionKey of(const RoutingDecision &decision);
    };
    // What the load gives, made on the log's thread.
    struct Stored {
        QList<UsageStat> usage;
        QList<RoutingDecision> routing;
        UsageIndex index;
        QList<DecisionKey> routingKeys;
        bool ok = false;
    };

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load();
    void onRun(const ScheduleRun &run);
    void append(UsageStat stat);
    void trimRouting();
    void scheduleSave();
    void save();

    LocalStorageService &m_storage;
    Clock &m_clock;
    AgentLookup &m_agents;
    ScheduleListNotifier *m_schedules;
    std::unique_ptr<RecordLog> m_log;
    QList<UsageStat> m_usage;
    QList<RoutingDecision> m_routing;
    UsageIndex m_index;
    QList<DecisionKey> m_routingKeys;
    // Encoded records not yet handed to the log.
    QList<QByteArray> m_unsavedUsage;
    QList<QByteArray> m_unsavedRouting;
    bool m_loaded = false;
    bool m_saveQueued = false;
};

extern const Provider<AnalyticsService> analyticsServiceProvider;

} // namespace corvanell
