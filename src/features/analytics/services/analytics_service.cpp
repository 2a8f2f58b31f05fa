#include "features/analytics/services/analytics_service.h"

#include "core/utils/detach.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace corvanell {

namespace {
constexpr double kCacheWriteFactor = 1.25;
constexpr double kCacheReadFactor = 0.1;
} // namespace

double turnCostUsd(const AvailableModel &model, const TurnTokens &tokens) {
    const double inputPrice = model.costPer1kInput / 1000.0;
    return tokens.input * inputPrice + tokens.cacheWrite * inputPrice * kCacheWriteFactor +
           tokens.cacheRead * inputPrice * kCacheReadFactor + tokens.output * model.costPer1kOutput / 1000.0;
}

AnalyticsService::AnalyticsService(JsonStore &store, Clock &clock, AgentLookup &agents, ScheduleRunStream *runs,
                                   ScheduleListNotifier *schedules, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock), m_agents(agents), m_schedules(schedules) {
    if (runs) connect(runs, &ScheduleRunStream::runPublished, this, &AnalyticsService::onRun);
    QTimer::singleShot(0, this, &AnalyticsService::load);
}

void AnalyticsService::load() {
    if (m_loaded) return;
    m_loaded = true;
    const bool recordedEarly = !m_usage.isEmpty() || !m_routing.isEmpty();
    // A store that cannot be read counts as empty; nothing is reported.
    QList<UsageStat> usage;
    QList<RoutingDecision> routing;
    try {
        usage = m_store.loadList(kUsageKey, &UsageStat::fromJson);
        routing = m_store.loadList(kRoutingKey, &RoutingDecision::fromJson);
    } catch (...) {  // the store logs its own failure; unreadable counts as empty
    }
    const bool loadedAny = !usage.isEmpty() || !routing.isEmpty();
    // The stored history is older than anything recorded meanwhile.
    if (!usage.isEmpty()) {
        usage.append(m_usage);
        m_usage = std::move(usage);
    }
    if (!routing.isEmpty()) {
        routing.append(m_routing);
        m_routing = std::move(routing);
    }
    if (loadedAny) {
        reindex();
        trimRouting();
        Q_EMIT changed();
    }
    if (recordedEarly) save();
}

void AnalyticsService::indexUsage(const UsageStat &s) {
    const qint64 day = s.date.toMSecsSinceEpoch();
    m_totalMessages += s.messageCount;
    m_totalMinutes += s.minutesSaved;
    m_totalCost += s.estimatedCostUsd;
    m_messagesByDay[day] += s.messageCount;
    m_costByAgentDay[s.agentId][day] += s.estimatedCostUsd;
    const auto it = m_totalsIndex.constFind(s.agentId);
    if (it == m_totalsIndex.constEnd()) {
        m_totalsIndex.insert(s.agentId, m_totals.size());
        m_totals.append({s.agentId, s});
    } else {
        m_totals[*it].second = m_totals[*it].second.add(s);
    }
}

void AnalyticsService::indexDecision(const RoutingDecision &d) {
    m_routingKeys.append(
        DecisionKey{d.timestamp.toMSecsSinceEpoch(), tierForModelId(d.routedModelId), tierForModelId(d.originalModelId)});
}

void AnalyticsService::reindex() {
    m_totalMessages = m_totalMinutes = 0;
    m_totalCost = 0;
    m_messagesByDay.clear();
    m_costByAgentDay.clear();
    m_totals.clear();
    m_totalsIndex.clear();
    for (const auto &s : m_usage) indexUsage(s);
    m_routingKeys.clear();
    m_routingKeys.reserve(m_routing.size());
    for (const auto &d : m_routing) indexDecision(d);
}

void AnalyticsService::trimRouting() {
    if (m_routing.size() <= kMaxRoutingDecisions) return;
    const qsizetype extra = m_routing.size() - kMaxRoutingDecisions;
    m_routing.remove(0, extra);
    m_routingKeys.remove(0, extra);
}

void AnalyticsService::append(UsageStat stat) {
    indexUsage(stat);
    m_usage.append(std::move(stat));
    Q_EMIT changed();
    scheduleSave(true, false);
}

void AnalyticsService::recordMessage(const QString &agentId, qint64 inputTokens, qint64 outputTokens) {
    recordMessage(agentId, TurnTokens{inputTokens, outputTokens, 0, 0});
}

void AnalyticsService::recordMessage(const QString &agentId, const TurnTokens &tokens) {
    double cost = 0;
    for (const auto &agent : m_agents.agents()) {
        if (agent.id != agentId) continue;
        cost = turnCostUsd(agent.model(), tokens);
        break;
    }
    append(UsageStat{agentId, today(), 1, tokens.total(), cost, 3, tokens.cacheWrite, tokens.cacheRead});
}

void AnalyticsService::recordRun(const QString &agentId) { append(UsageStat{agentId, today(), 1, 400, 0.004, 2}); }

void AnalyticsService::onRun(const ScheduleRun &run) {
    if (!m_schedules) return;
    for (const auto &schedule : m_schedules->schedules()) {
        if (schedule.id != run.scheduleId) continue;
        recordRun(schedule.agentId);
        return;
    }
}

void AnalyticsService::recordRoutingDecision(const QString &agentId, qint64 inputTokens, const QString &intent,
                                             const QString &configuredModelId, qint64 outputTokens,
                                             const QString &reason, const QString &routedModelId,
                                             qint64 cacheWriteTokens, qint64 cacheReadTokens) {
    const TurnTokens tokens{inputTokens, outputTokens, cacheWriteTokens, cacheReadTokens};
    RoutingDecision d;
    d.agentId = agentId;
    d.timestamp = m_clock.now();
    d.originalModelId = configuredModelId;
    d.routedModelId = routedModelId;
    d.intent = intent;
    d.reason = reason;
    d.inputTokens = inputTokens;
    d.outputTokens = outputTokens;
    d.actualCostUsd = turnCostUsd(findModel(routedModelId), tokens);
    d.counterfactualCostUsd = turnCostUsd(findModel(configuredModelId), tokens);
    d.cacheWriteTokens = cacheWriteTokens;
    d.cacheReadTokens = cacheReadTokens;
    indexDecision(d);
    m_routing.append(std::move(d));
    trimRouting();
    Q_EMIT changed();
    scheduleSave(false, true);
}

void AnalyticsService::scheduleSave(bool usage, bool routing) {
    m_usageDirty = m_usageDirty || usage;
    m_routingDirty = m_routingDirty || routing;
    // Until the stored logs are in memory a save would overwrite them; the
    // load saves what was recorded meanwhile.
    if (!m_loaded || m_saveQueued) return;
    m_saveQueued = true;
    QTimer::singleShot(0, this, &AnalyticsService::save);
}

void AnalyticsService::save() {
    m_saveQueued = false;
    if (m_usageDirty) detach(m_store.saveList(kUsageKey, m_usage, &UsageStat::toJson), "Analytics", Swallow::Silently);
    if (m_routingDirty)
        detach(m_store.saveList(kRoutingKey, m_routing, &RoutingDecision::toJson), "Analytics", Swallow::Silently);
    m_usageDirty = m_routingDirty = false;
}

QDateTime AnalyticsService::today() const { return QDateTime(m_clock.now().date(), QTime(0, 0)); }

QDateTime AnalyticsService::startOfMonth() const {
    const QDate d = m_clock.now().date();
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0));
}

qint64 AnalyticsService::totalMessages() const { return m_totalMessages; }

qint64 AnalyticsService::totalMinutesSaved() const { return m_totalMinutes; }

double AnalyticsService::totalCostUsd() const { return m_totalCost; }

QList<QPair<QDateTime, qint64>> AnalyticsService::messagesPerDay(int days) const {
    QList<QPair<QDateTime, qint64>> out;
    out.reserve(days);
    const QDate now = m_clock.now().date();
    for (int k = days - 1; k >= 0; --k) {
        const QDateTime day(now.addDays(-k), QTime(0, 0));
        out.append({day, m_messagesByDay.value(day.toMSecsSinceEpoch())});
    }
    return out;
}

AgentTotals AnalyticsService::totalsByAgent() const { return m_totals; }

double AnalyticsService::dailySpendForAgent(const QString &agentId) const {
    const auto agent = m_costByAgentDay.constFind(agentId);
    if (agent == m_costByAgentDay.constEnd()) return 0;
    return agent->value(today().toMSecsSinceEpoch());
}

double AnalyticsService::monthToDateForAgent(const QString &agentId) const {
    const auto agent = m_costByAgentDay.constFind(agentId);
    if (agent == m_costByAgentDay.constEnd()) return 0;
    double sum = 0;
    for (auto it = agent->lowerBound(startOfMonth().toMSecsSinceEpoch()); it != agent->cend(); ++it) sum += *it;
    return sum;
}

RoutingSavingsSummary AnalyticsService::routingSavings(const QDateTime &since) const {
    RoutingSavingsSummary summary;
    const qint64 from = since.toMSecsSinceEpoch();
    for (qsizetype i = 0; i < m_routing.size(); ++i) {
        const DecisionKey &key = m_routingKeys.at(i);
        if (key.ms < from) continue;
        const RoutingDecision &d = m_routing.at(i);
        ++summary.decisionCount;
        if (d.routedModelId != d.originalModelId) ++summary.reroutedCount;
        ++summary.routedByTier[key.routedTier];
        ++summary.configuredByTier[key.configuredTier];
        summary.actualCostUsd += d.actualCostUsd;
        summary.counterfactualCostUsd += d.counterfactualCostUsd;
    }
    return summary;
}

RoutingSavingsSummary AnalyticsService::monthToDateRoutingSavings() const { return routingSavings(startOfMonth()); }

const Provider<AnalyticsService> analyticsServiceProvider{"analyticsService", perUser, [](Ref &ref) {
    return std::make_unique<AnalyticsService>(ref.read(jsonStoreProvider), ref.read(clockProvider),
                                              ref.read(agentLookupProvider), &ref.read(latestRunStreamProvider),
                                              &ref.read(scheduleListProvider));
}};

} // namespace corvanell
