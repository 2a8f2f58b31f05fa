/*
 * Turns the analytics service's sums and the agent list into ready-made texts, numbers and row
 * lists for QML. Construction with a container and creation by QML both lead to `attach`, which
 * connects the two sources to `rebuild` and runs it once; from then on a change in either
 * recomputes everything. Rows are built as plain maps and then synced by key into models that live
 * as long as this object, while the other properties are announced together by `changed`.
 */
#include "features/analytics/viewmodels/analytics_view_model.h"

#include "core/di/engine_container.h"

#include <QQmlEngine>
#include "features/analytics/services/analytics_service.h"

#include <QHash>
#include <cmath>

namespace corvanell {

namespace {

struct TierStyle {
    const char *tier;
    const char *name;
    const char *color;
};
// The order here sets the order of the bar segments and the legend, and the rank in the tier
// table. `tierRank` loops over exactly three entries, so its bound and its fallback rank depend on
// this length.
constexpr TierStyle kTiers[] = {
    {"haiku", "Haiku", "#34D399"},
    {"sonnet", "Sonnet", "#6C5CE7"},
    {"opus", "Opus", "#FFD89E"},
};

// Unlisted tiers share rank 3, which puts them after the listed ones.
int tierRank(const QString &tier) {
    for (int i = 0; i < 3; ++i)
        if (tier == QLatin1String(kTiers[i].tier)) return i;
    return 3;
}

QString capitalised(const QString &s) { return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1); }

} // namespace

AnalyticsViewModel::AnalyticsViewModel(QObject *parent) : QObject(parent) {}

AnalyticsViewModel::AnalyticsViewModel(Container &container, QObject *parent) : QObject(parent) { attach(container); }

void AnalyticsViewModel::classBegin() {
    // Already set when the container constructor was used; a second `attach` would connect
    // `rebuild` twice.
    if (!m_analytics) attach(engineContainer(qmlEngine(this)));
}

void AnalyticsViewModel::attach(Container &container) {
    m_analytics = &container.read(analyticsServiceProvider);
    m_agents = &container.read(agentLookupProvider);
    connect(m_analytics, &AnalyticsService::changed, this, &AnalyticsViewModel::rebuild);
    connect(m_agents, &AgentLookup::changed, this, &AnalyticsViewModel::rebuild);
    rebuild();
}

// "Assistant" (9 characters) becomes "Assista…", so a label never exceeds 8 characters.
QString AnalyticsViewModel::barLabel(const QString &name) {
    return name.size() > 8 ? name.left(7) + QChar(0x2026) : name;
}

QString AnalyticsViewModel::dollars(double amount) {
    return QStringLiteral("$") + QString::number(amount, 'f', 2);
}

void AnalyticsViewModel::rebuild() {
    // Both are QPointers, which turn null when their object is destroyed.
    if (!m_analytics || !m_agents) return;
    const AnalyticsService &a = *m_analytics;

    m_messagesText = QString::number(a.totalMessages());
    m_spendText = dollars(a.totalCostUsd());
    m_timeSavedText = QString::number(a.totalMinutesSaved()) + QStringLiteral("m");

    const RoutingSavingsSummary s = a.monthToDateRoutingSavings();
    m_hasRouting = s.decisionCount > 0;
    m_savingsText = dollars(s.savingsUsd());
    m_savingsNote = QStringLiteral("saved (") + QString::number(s.savingsPct(), 'f', 0) + QStringLiteral("%) this month");
    // A month without decisions gives 0 instead of a division by zero; 3 rerouted of 12 gives 25.
    const double reroutedPct = s.decisionCount ? double(s.reroutedCount) / double(s.decisionCount) * 100.0 : 0.0;
    m_reroutedText = QStringLiteral("%1 of %2 turns (%3%) were rerouted from the agent's configured model.")
                         .arg(s.reroutedCount)
                         .arg(s.decisionCount)
                         .arg(QString::number(reroutedPct, 'f', 0));

    // Each list is keyed by its tier (or agent): a refresh changes the rows in place.
    const auto byKey = [](const QVariantMap &row) { return row.value(QStringLiteral("key")).toString(); };
    QList<QVariantMap> segments, legend;
    m_tierTotal = 0;
    for (const auto &t : kTiers) {
        // A tier without turns reads as 0: it gets no segment but keeps its legend row.
        const qint64 count = s.routedByTier.value(QLatin1String(t.tier));
        if (count > 0) {
            segments.append(QVariantMap{{QStringLiteral("key"), QLatin1String(t.tier)},
                                        {QStringLiteral("tier"), QLatin1String(t.tier)},
                                        {QStringLiteral("count"), count},
                                        {QStringLiteral("color"), QLatin1String(t.color)}});
            m_tierTotal += int(count);
        }
        // Each share is rounded on its own, so the legend need not add up to 100: three decisions,
        // one per tier, show 33, 33 and 33.
        const qint64 pct = s.decisionCount ? qint64(std::round(double(count) * 100.0 / double(s.decisionCount))) : 0;
        legend.append(QVariantMap{
            {QStringLiteral("key"), QLatin1String(t.tier)},
            {QStringLiteral("text"), QStringLiteral("%1 · %2% (%3)").arg(QLatin1String(t.name)).arg(pct).arg(count)},
            {QStringLiteral("color"), QLatin1String(t.color)}});
    }
    m_tierSegments.sync(segments, byKey);
    m_tierLegend.sync(legend, byKey);
    QStringList tiers;
    // A tier found on either side gets a row, even one missing from `kTiers`; the side that lacks
    // it shows 0.
    for (auto it = s.configuredByTier.cbegin(); it != s.configuredByTier.cend(); ++it) tiers << it.key();
    for (auto it = s.routedByTier.cbegin(); it != s.routedByTier.cend(); ++it)
        if (!tiers.contains(it.key())) tiers << it.key();
    // Stable, so unlisted tiers, which tie at rank 3, keep the order in which they were collected.
    std::stable_sort(tiers.begin(), tiers.end(),
                     [](const QString &l, const QString &r) { return tierRank(l) < tierRank(r); });
    QList<QVariantMap> tierRows;
    for (const auto &tier : tiers)
        tierRows.append(QVariantMap{{QStringLiteral("key"), tier},
                                    {QStringLiteral("tier"), capitalised(tier)},
                                    {QStringLiteral("configured"), s.configuredByTier.value(tier)},
                                    {QStringLiteral("routed"), s.routedByTier.value(tier)}});
    m_tierRows.sync(tierRows, byKey);

    m_dailyMessages.clear();
    // Stays 0 when no day has messages.
    m_dailyMax = 0;
    for (const auto &[day, count] : a.messagesPerDay()) {
        m_dailyMessages.append(count);
        m_dailyMax = std::max<int>(m_dailyMax, int(count));
    }

    QHash<QString, QString> names;
    // An id that has usage but no entry in the agent list falls back to the name "Agent" below.
    for (const auto &agent : m_agents->agents()) names.insert(agent.id, agent.name);
    QList<QVariantMap> usage;
    m_agentMax = 0;
    for (const auto &[agentId, total] : a.totalsByAgent()) {
        const QString name = names.value(agentId, QStringLiteral("Agent"));
        usage.append(QVariantMap{
            {QStringLiteral("key"), agentId},
            {QStringLiteral("name"), name},
            {QStringLiteral("label"), barLabel(name)},
            {QStringLiteral("count"), total.messageCount},
            {QStringLiteral("detail"),
             QStringLiteral("%1 msgs · %2 tokens").arg(total.messageCount).arg(total.tokenCount)},
            {QStringLiteral("cost"), dollars(total.estimatedCostUsd)}});
        m_agentMax = std::max<int>(m_agentMax, int(total.messageCount));
    }
    m_agentUsage.sync(usage, byKey);
    // Emitted last, so that bindings rereading on this signal find every value from the same pass.
    Q_EMIT changed();
}

} // namespace corvanell
