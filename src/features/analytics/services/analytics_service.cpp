/*
 * Records what chat turns and scheduled runs cost, keeps the history in memory for quick sums, and
 * writes it to the log tables. A new record goes three ways: into the in-memory list, into the
 * index or key list the sums read, and as JSON into an unsaved list that `save` hands to the log.
 * `load` runs once from the event loop and puts the stored history in front of anything recorded
 * meanwhile; until it ends, nothing is written. `m_routing` and `m_routingKeys` run in parallel
 * and must change together.
 */
#include "features/analytics/services/analytics_service.h"

#include "core/storage/chat_database.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "features/analytics/analytics_log.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace corvanell {

namespace {
// Both factors multiply the model's plain input price.
constexpr double kCacheWriteFactor = 1.25;
constexpr double kCacheReadFactor = 0.1;
} // namespace

// Each kind of token is priced apart, so `input` must not include the cached ones. With 0.004 per
// 1k input and 0.02 per 1k output, 1000 input, 1000 cache-write, 1000 cache-read and 500 output
// tokens cost 0.004 + 0.005 + 0.0004 + 0.01 = 0.0194.
double turnCostUsd(const AvailableModel &model, const TurnTokens &tokens) {
    const double inputPrice = model.costPer1kInput / 1000.0;
    return tokens.input * inputPrice + tokens.cacheWrite * inputPrice * kCacheWriteFactor +
           tokens.cacheRead * inputPrice * kCacheReadFactor + tokens.output * model.costPer1kOutput / 1000.0;
}

namespace {
const AppLogger analyticsServiceLog(lcAnalytics, "Analytics");

QByteArray encoded(const OrderedJson &json) { return toCompactText(json).toUtf8(); }

// Decodes one stored record; an unreadable one is left out, with a warning.
template <class T>
std::optional<T> decoded(const QByteArray &text, T (*fromJson)(const QJsonObject &)) {
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        // Malformed text gives a null document, not an exception, so this check sends parse
        // failures to the same warning as wrong field types.
        if (!doc.isObject()) throw std::runtime_error("not a JSON object");
        return fromJson(doc.object());
    } catch (const std::exception &e) {
        analyticsServiceLog.warning(QStringLiteral("Skipping an unreadable stored record: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}
} // namespace

// Every usage record must pass through here exactly once, since the totals are running sums and
// are not recomputed from the list.
void AnalyticsService::UsageIndex::add(const UsageStat &s) {
    const qint64 day = s.date.toMSecsSinceEpoch();
    totalMessages += s.messageCount;
    totalMinutes += s.minutesSaved;
    totalCost += s.estimatedCostUsd;
    messagesByDay[day] += s.messageCount;
    costByAgentDay[s.agentId][day] += s.estimatedCostUsd;
    const auto it = totalsIndex.constFind(s.agentId);
    if (it == totalsIndex.constEnd()) {
        // The size before the append is the new entry's position. Entries are only appended, so
        // stored positions stay valid and agents keep the order in which they first appeared.
        totalsIndex.insert(s.agentId, totals.size());
        totals.append({s.agentId, s});
    } else {
        // The sum keeps the date of the agent's first record, so only its counts are meaningful.
        totals[*it].second = totals[*it].second.add(s);
    }
}

// Time and tiers are worked out once per decision, which spares `routingSavings` the date
// conversion and text matching on each call.
AnalyticsService::DecisionKey AnalyticsService::DecisionKey::of(const RoutingDecision &d) {
    return DecisionKey{d.timestamp.toMSecsSinceEpoch(), tierForModelId(d.routedModelId),
                       tierForModelId(d.originalModelId)};
}

AnalyticsService::AnalyticsService(LocalStorageService &storage, const QString &logFile, Clock &clock,
                                   AgentLookup &agents, ScheduleRunStream *runs, ScheduleListNotifier *schedules,
                                   QObject *parent)
    : QObject(parent), m_storage(storage), m_clock(clock), m_agents(agents), m_schedules(schedules),
      m_log(std::make_unique<RecordLog>(logFile)) {
    if (runs) connect(runs, &ScheduleRunStream::runPublished, this, &AnalyticsService::onRun);
    // Loading starts in a later turn of the event loop; records made before it ends wait in the
    // unsaved lists.
    QTimer::singleShot(0, this, [this] { detach(load(), "Analytics", Swallow::Silently); });
}

// Writes already handed to the log finish before it closes. Records of the
// current turn are not handed over here: a user switch drops this service
// right after wiping the tables, and they must not reach the next user.
AnalyticsService::~AnalyticsService() = default;

QCoro::Task<> AnalyticsService::load() {
    if (m_loaded) co_return;
    QPointer<AnalyticsService> self(this);
    // Lists an earlier version kept in the preferences store (null: none).
    const QString oldUsage = m_storage.getString(kUsageKey).value_or(QString());
    const QString oldRouting = m_storage.getString(kRoutingKey).value_or(QString());
    // The work captures copies of the old lists and fills a `Stored`, so it touches no member of
    // the service, which may be gone before it finishes.
    auto work = [oldUsage, oldRouting](QSqlDatabase &db) {
        Stored out;
        if (!oldUsage.isNull()) RecordLog::importOnce(db, kUsageTable, kUsageKey, oldUsage);
        if (!oldRouting.isNull()) RecordLog::importOnce(db, kRoutingTable, kRoutingKey, oldRouting);
        const QList<QByteArray> usage = RecordLog::read(db, kUsageTable);
        out.usage.reserve(usage.size());
        for (const QByteArray &text : usage) {
            if (auto stat = decoded(text, &UsageStat::fromJson)) {
                // Indexed before the move below, which leaves `stat` without its contents.
                out.index.add(*stat);
                out.usage.append(std::move(*stat));
            }
        }
        const QList<QByteArray> routing = RecordLog::read(db, kRoutingTable, kMaxRoutingDecisions);
        out.routing.reserve(routing.size());
        out.routingKeys.reserve(routing.size());
        for (const QByteArray &text : routing) {
            if (auto decision = decoded(text, &RoutingDecision::fromJson)) {
                out.routingKeys.append(DecisionKey::of(*decision));
                out.routing.append(std::move(*decision));
            }
        }
        // Set last, so a failed import or read never leads to the old preference lists being
        // removed.
        out.ok = true;
        return out;
    };
    Stored stored;
    try {
        stored = co_await m_log->run(std::move(work));
    } catch (const std::exception &e) {  // an unreadable log counts as empty; the old lists stay where they are
        analyticsServiceLog.error(QStringLiteral("Loading the usage logs failed"), e);
    }
    // Another `load` may have finished during the wait; merging a second time would count the
    // history twice.
    if (!self || m_loaded) co_return;
    m_loaded = true;
    // Noted before the merge, after which the lists no longer tell early records from stored ones.
    const bool recordedEarly = !m_usage.isEmpty() || !m_routing.isEmpty();
    const bool loadedAny = !stored.usage.isEmpty() || !stored.routing.isEmpty();
    // The stored history is older than anything recorded meanwhile.
    if (!stored.usage.isEmpty()) {
        // The stored index doesn't know the early records yet, so they are added before it
        // replaces `m_index`. With no stored usage, `m_index` is already right.
        for (const auto &stat : std::as_const(m_usage)) stored.index.add(stat);
        stored.usage.append(m_usage);
        m_usage = std::move(stored.usage);
        m_index = std::move(stored.index);
    }
    if (!stored.routing.isEmpty()) {
        stored.routing.append(m_routing);
        // Same order as the decisions above, so position i still means the same decision in both
        // lists.
        stored.routingKeys.append(m_routingKeys);
        m_routing = std::move(stored.routing);
        m_routingKeys = std::move(stored.routingKeys);
        trimRouting();
    }
    if (loadedAny) Q_EMIT changed();
    // `scheduleSave` did nothing while loading, so no save is queued for the early records.
    if (recordedEarly) save();
    // The old lists are in the tables now (noted there, so never imported twice).
    if (stored.ok && !oldUsage.isNull()) co_await m_storage.remove(kUsageKey);
    // The service may have been destroyed during the removal above.
    if (!self) co_return;
    if (stored.ok && !oldRouting.isNull()) co_await m_storage.remove(kRoutingKey);
}

// Drops the oldest decisions from the front of both lists by the same number, which keeps them
// aligned.
void AnalyticsService::trimRouting() {
    if (m_routing.size() <= kMaxRoutingDecisions) return;
    const qsizetype extra = m_routing.size() - kMaxRoutingDecisions;
    m_routing.remove(0, extra);
    m_routingKeys.remove(0, extra);
}

// The index and the JSON text are made first, because the record is then moved into the list.
void AnalyticsService::append(UsageStat stat) {
    m_index.add(stat);
    m_unsavedUsage.append(encoded(stat.toJson()));
    m_usage.append(std::move(stat));
    Q_EMIT changed();
    scheduleSave();
}

void AnalyticsService::recordMessage(const QString &agentId, qint64 inputTokens, qint64 outputTokens) {
    recordMessage(agentId, TurnTokens{inputTokens, outputTokens, 0, 0});
}

// An agent that isn't in the lookup, for instance while the list still loads, is recorded at cost
// 0. Each turn counts as one message and three minutes saved.
void AnalyticsService::recordMessage(const QString &agentId, const TurnTokens &tokens) {
    double cost = 0;
    for (const auto &agent : m_agents.agents()) {
        if (agent.id != agentId) continue;
        cost = turnCostUsd(agent.model(), tokens);
        break;
    }
    append(UsageStat{agentId, today(), 1, tokens.total(), cost, 3, tokens.cacheWrite, tokens.cacheRead});
}

// A run brings no token counts, so fixed figures stand in: one message, 400 tokens, 0.004 USD and
// two minutes.
void AnalyticsService::recordRun(const QString &agentId) { append(UsageStat{agentId, today(), 1, 400, 0.004, 2}); }

void AnalyticsService::onRun(const ScheduleRun &run) {
    // A run counts only if its schedule is still in the list, since the agent is found through it.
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
    // The same tokens at the configured model's price. If both ids are equal the costs are too,
    // and the turn adds no saving.
    d.counterfactualCostUsd = turnCostUsd(findModel(configuredModelId), tokens);
    d.cacheWriteTokens = cacheWriteTokens;
    d.cacheReadTokens = cacheReadTokens;
    // The key is taken before the decision is moved away, and appended in step with it.
    m_routingKeys.append(DecisionKey::of(d));
    m_unsavedRouting.append(encoded(d.toJson()));
    m_routing.append(std::move(d));
    trimRouting();
    Q_EMIT changed();
    scheduleSave();
}

void AnalyticsService::scheduleSave() {
    // Until the stored logs are in memory nothing is written: the load
    // writes what was recorded meanwhile, after the history.
    if (!m_loaded || m_saveQueued) return;
    // Several records in one turn of the event loop share a single queued save.
    m_saveQueued = true;
    QTimer::singleShot(0, this, &AnalyticsService::save);
}

// Also called directly by `load` and `whenWritten`; a save still queued then finds both lists
// empty and returns.
void AnalyticsService::save() {
    m_saveQueued = false;
    if (m_unsavedUsage.isEmpty() && m_unsavedRouting.isEmpty()) return;
    // Only the new records are written, on the log's thread, in order.
    m_log->write([usage = std::exchange(m_unsavedUsage, {}), routing = std::exchange(m_unsavedRouting, {})](
                     QSqlDatabase &db) {
        if (!usage.isEmpty()) RecordLog::append(db, kUsageTable, usage);
        if (!routing.isEmpty()) RecordLog::append(db, kRoutingTable, routing, kMaxRoutingDecisions);
    });
}

QCoro::Task<> AnalyticsService::whenWritten() {
    // Hands over pending records without waiting for the queued save. Before loading ends they
    // stay pending, and only earlier work in the log is waited for.
    if (m_loaded) save();
    // The log runs its work in order: this comes after every write handed to it.
    auto done = [](QSqlDatabase &) { return true; };
    try {
        co_await m_log->run(std::move(done));
    } catch (const std::exception &e) {  // a log that cannot open has written nothing: that was logged
        analyticsServiceLog.warning(QStringLiteral("Usage log unavailable: ") + QString::fromUtf8(e.what()));
    }
}

// Local midnight, the instant under which the index files a day; a lookup with any other time of
// day finds nothing.
QDateTime AnalyticsService::today() const { return QDateTime(m_clock.now().date(), QTime(0, 0)); }

QDateTime AnalyticsService::startOfMonth() const {
    const QDate d = m_clock.now().date();
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0));
}

qint64 AnalyticsService::totalMessages() const { return m_index.totalMessages; }

qint64 AnalyticsService::totalMinutesSaved() const { return m_index.totalMinutes; }

double AnalyticsService::totalCostUsd() const { return m_index.totalCost; }

QList<QPair<QDateTime, qint64>> AnalyticsService::messagesPerDay(int days) const {
    QList<QPair<QDateTime, qint64>> out;
    out.reserve(days);
    const QDate now = m_clock.now().date();
    // Runs from the oldest day to today: `days` = 3 gives k = 2, 1, 0. Days without records show
    // 0. Stepping by date keeps each key on local midnight even when a clock change makes a day 23
    // or 25 hours long.
    for (int k = days - 1; k >= 0; --k) {
        const QDateTime day(now.addDays(-k), QTime(0, 0));
        out.append({day, m_index.messagesByDay.value(day.toMSecsSinceEpoch())});
    }
    return out;
}

AgentTotals AnalyticsService::totalsByAgent() const { return m_index.totals; }

double AnalyticsService::dailySpendForAgent(const QString &agentId) const {
    const auto agent = m_index.costByAgentDay.constFind(agentId);
    if (agent == m_index.costByAgentDay.constEnd()) return 0;
    return agent->value(today().toMSecsSinceEpoch());
}

double AnalyticsService::monthToDateForAgent(const QString &agentId) const {
    const auto agent = m_index.costByAgentDay.constFind(agentId);
    if (agent == m_index.costByAgentDay.constEnd()) return 0;
    double sum = 0;
    // Day keys are sorted, so the sum starts at the first day on or after the 1st and skips
    // earlier months without visiting them.
    for (auto it = agent->lowerBound(startOfMonth().toMSecsSinceEpoch()); it != agent->cend(); ++it) sum += *it;
    return sum;
}

// Covers only the decisions still held, at most `kMaxRoutingDecisions`, so a long period may be
// cut short at its start.
RoutingSavingsSummary AnalyticsService::routingSavings(const QDateTime &since) const {
    RoutingSavingsSummary summary;
    const qint64 from = since.toMSecsSinceEpoch();
    for (qsizetype i = 0; i < m_routing.size(); ++i) {
        const DecisionKey &key = m_routingKeys.at(i);
        // A decision at exactly `since` counts. Each one is tested, so the result doesn't depend
        // on their order in time.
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

// The log file is the chat database's own file, so the usage tables live beside the chat data.
const Provider<AnalyticsService> analyticsServiceProvider{"analyticsService", perUser, [](Ref &ref) {
    return std::make_unique<AnalyticsService>(ref.read(localStorageProvider), ref.read(chatDatabaseProvider).filePath(),
                                              ref.read(clockProvider),
                                              ref.read(agentLookupProvider), &ref.read(latestRunStreamProvider),
                                              &ref.read(scheduleListProvider));
}};

} // namespace corvanell
