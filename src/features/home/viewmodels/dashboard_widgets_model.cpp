/*
 * Gathers what the home widgets show from the briefing, approval, budget, task, agent, inbox,
 * schedule, delegation and analytics sources. Attaching to a container binds to these sources;
 * from then on a change signal runs the matching rebuild, which reads the source afresh, fills
 * rows and texts and tells the views. When the container drops a source, the model binds again to
 * the replacement. User actions go the other way, to the router and the chat prefill.
 */
#include "features/home/viewmodels/dashboard_widgets_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "core/storage/json_readers.h"
#include "core/utils/clock.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/agent_roster_model.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/automation/services/upcoming_schedules.h"
#include "features/briefings/services/briefing_sources.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/chat/viewmodels/chat_drafts.h"
#include "features/home/models/dashboard_format.h"
#include "shared/services/llm/llm_settings.h"

#include <QQmlEngine>
#include <algorithm>
#include <cmath>

namespace corvanell {

namespace {

// Stands in for an agent whose id is not in the loaded list, which includes the time before the
// list has loaded.
const QString kUnknownAgent = QStringLiteral("Unknown agent");

// The tier is the key looked up in the routing summary; label and colour are only for display.
struct TierStyle {
    const char *tier;
    const char *label;
    const char *color;
};
// The order here is the order of both the bar segments and the legend.
constexpr TierStyle kTiers[] = {
    {"haiku", "Haiku", "#34D399"},
    {"sonnet", "Sonnet", "#6C5CE7"},
    {"opus", "Opus", "#FFD89E"},
};

} // namespace

DashboardWidgetsModel::DashboardWidgetsModel(QObject *parent) : QObject(parent) {}

// Attaches at once, so a later classBegin finds the container set and does not connect a second
// time.
DashboardWidgetsModel::DashboardWidgetsModel(Container &container, QObject *parent) : DashboardWidgetsModel(parent) {
    attach(container);
}

DashboardWidgetsModel::~DashboardWidgetsModel() = default;

// QML calls this once the object belongs to an engine, which qmlEngine needs in order to find the
// container; in the constructor that link does not exist yet.
void DashboardWidgetsModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

// Meant to run once per model, since the connection made here is not among those that bind clears.
void DashboardWidgetsModel::attach(Container &container) {
    m_container = &container;
    // A user switch drops the per-user sources: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        const ProviderBase *followed[] = {&briefingNotifierProvider, &pendingApprovalsProvider,
                                          &agentBudgetsProvider,     &tasksProvider,
                                          &agentListProvider,        &inboxTriageProvider,
                                          &llmSettingsNotifierProvider, &upcomingSchedulesProvider,
                                          &recentDelegationEventsProvider, &activeTasksProvider,
                                          &analyticsServiceProvider};
        // The list must name each provider that bind holds. One left out would keep the model
        // connected to the dropped source after a user switch.
        if (std::find(std::begin(followed), std::end(followed), provider) != std::end(followed)) bind();
    });
    bind();
}

// Can run again at any time: it drops the old connections, takes hold of the current sources,
// connects to them and rebuilds everything.
void DashboardWidgetsModel::bind() {
    // Without this, a source that was not replaced would be connected twice and run its rebuild
    // twice for each change.
    for (const auto &link : std::as_const(m_links)) disconnect(link);
    m_links.clear();
    if (!m_container) return;
    Container &c = *m_container;
    m_brief = c.hold(briefingNotifierProvider);
    m_pending = c.hold(pendingApprovalsProvider);
    m_budgets = c.hold(agentBudgetsProvider);
    m_items = c.hold(tasksProvider);
    m_agents = c.hold(agentListProvider);
    m_inbox = c.hold(inboxTriageProvider);
    m_llm = c.hold(llmSettingsNotifierProvider);
    m_upcomingSource = c.hold(upcomingSchedulesProvider);
    m_events = c.hold(recentDelegationEventsProvider);
    m_activeTasks = c.hold(activeTasksProvider);
    m_analytics = c.hold(analyticsServiceProvider);

    m_links << connect(m_brief.get(), &BriefingNotifier::changed, this, &DashboardWidgetsModel::rebuildBrief);
    m_links << connect(m_pending.get(), &PendingApprovals::changed, this, &DashboardWidgetsModel::rebuildApprovals);
    m_links << connect(m_budgets.get(), &AgentBudgets::changed, this, &DashboardWidgetsModel::rebuildSpend);
    m_links << connect(m_items.get(), &ActionItemList::changed, this, &DashboardWidgetsModel::rebuildActionItems);
    // Activity and task rows contain agent names, so a loaded or renamed agent changes them too.
    m_links << connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, [this] {
        rebuildAgents();
        rebuildDelegation();
    });
    m_links << connect(m_inbox.get(), &InboxTriageState::changed, this, &DashboardWidgetsModel::rebuildInbox);
    // The text of the empty inbox depends on whether a provider key is set, so the settings drive
    // the same rebuild as the triage result.
    m_links << connect(m_llm.get(), &LlmSettingsNotifier::stateChanged, this, &DashboardWidgetsModel::rebuildInbox);
    m_links << connect(m_upcomingSource.get(), &UpcomingSchedules::changed, this,
                       &DashboardWidgetsModel::rebuildUpcoming);
    m_links << connect(m_events.get(), &RecentDelegationEvents::changed, this,
                       &DashboardWidgetsModel::rebuildDelegation);
    m_links << connect(m_activeTasks.get(), &ActiveDelegatedTasks::changed, this,
                       &DashboardWidgetsModel::rebuildDelegation);
    m_links << connect(m_analytics.get(), &AnalyticsService::changed, this, &DashboardWidgetsModel::rebuildAnalytics);
    // The new sources may already hold data and need not signal it, so the first reading is done
    // here.
    refresh();
}

// Each rebuild reads its sources directly and not another rebuild's result, so their order is
// free. Ages such as "5m" are fixed texts made during a rebuild; calling this brings them up to
// date when no source has changed.
void DashboardWidgetsModel::refresh() {
    rebuildBrief();
    rebuildApprovals();
    rebuildSpend();
    rebuildActionItems();
    rebuildAgents();
    rebuildInbox();
    rebuildUpcoming();
    rebuildDelegation();
    rebuildAnalytics();
}

// Takes the time from the container's clock, so ages follow a clock that has been replaced there;
// the system time serves only while no container is attached.
QDateTime DashboardWidgetsModel::now() const {
    return m_container ? m_container->read(clockProvider).now() : QDateTime::currentDateTime();
}


// Brief ---------------------------------------------------------------------

QString DashboardWidgetsModel::briefLabel() const {
    // Compares with the names rebuildBrief stores; its "none" falls through to the general title.
    if (m_briefKind == QLatin1String("morning")) return QStringLiteral("Morning brief");
    if (m_briefKind == QLatin1String("evening")) return QStringLiteral("Evening recap");
    if (m_briefKind == QLatin1String("onDemand")) return QStringLiteral("Right now");
    return QStringLiteral("Today's brief");
}

void DashboardWidgetsModel::rebuildBrief() {
    // Loading and failure read as no brief.
    const std::optional<Brief> brief = m_brief && !m_brief->isLoading() ? m_brief->current() : std::nullopt;
    QList<QVariantMap> items;
    if (!brief) {
        m_briefKind = QStringLiteral("none");
        m_briefText = QStringLiteral(
            "Get a summary of today's calendar, priority email and agent activity. Tap to generate.");
        m_briefMore.clear();
    } else {
        // Any kind other than morning and evening counts as on demand.
        m_briefKind = brief->kind == BriefKind::morning   ? QStringLiteral("morning")
                      : brief->kind == BriefKind::evening ? QStringLiteral("evening")
                                                          : QStringLiteral("onDemand");
        m_briefText = brief->narrative;
        // Shows at most the first two items, and the minimum keeps the index inside a shorter
        // list.
        for (qsizetype i = 0; i < std::min<qsizetype>(2, brief->items.size()); ++i)
            items.append({{QStringLiteral("title"), brief->items[i].title}});
        // Five items give "+3 more"; two or fewer give an empty text.
        m_briefMore = brief->items.size() > 2
                          ? QStringLiteral("+%1 more").arg(brief->items.size() - 2)
                          : QString();
    }
    // Rows are in place before the signal, so a view that reacts to it sees text and items of the
    // same brief.
    m_briefItems.assign(std::move(items));
    Q_EMIT briefChanged();
}

// Approvals ---------------------------------------------------------------

void DashboardWidgetsModel::rebuildApprovals() {
    QList<QVariantMap> rows;
    if (m_pending) {
        // The title joins agent and readable tool name: agent Ana with tool "calendar_add_event"
        // gives "Ana → Add event via Calendar".
        for (const auto &a : m_pending->current())
            rows.append({{QStringLiteral("id"), a.approvalId},
                         {QStringLiteral("agentId"), a.agentId},
                         {QStringLiteral("title"), a.agentName + QStringLiteral(" → ") + humanTool(a.toolName)},
                         {QStringLiteral("input"), a.input}});
    }
    m_approvals.assign(std::move(rows));
}

// Spend alerts --------------------------------------------------------------

void DashboardWidgetsModel::rebuildSpend() {
    // Agents within their budget are left out, so an empty list means there is nothing to warn
    // about.
    QList<AgentBudgetState> kept;
    if (m_budgets) {
        for (const auto &s : m_budgets->states())
            if (s.status != BudgetStatus::ok) kept.append(s);
    }
    // The agent furthest into its budget comes first. The stable sort keeps equal ratios in the
    // source's order, so rows do not swap places between rebuilds.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const AgentBudgetState &a, const AgentBudgetState &b) { return a.ratio > b.ratio; });
    QList<QVariantMap> rows;
    bool exceeded = false;
    for (const auto &s : kept) {
        const bool over = s.status == BudgetStatus::exceeded;
        // One agent over its cap is enough to set the flag for the whole widget; agents merely
        // near theirs do not.
        exceeded = exceeded || over;
        rows.append({{QStringLiteral("agentId"), s.agentId},
                     {QStringLiteral("name"), s.agentName},
                     {QStringLiteral("detail"), spendAlertText(s.spent, s.cap, s.ratio)},
                     {QStringLiteral("exceeded"), over}});
    }
    m_spendAlerts.assign(std::move(rows));
    m_spendExceeded = exceeded;
    Q_EMIT spendChanged();
}

// Action items --------------------------------------------------------------

void DashboardWidgetsModel::rebuildActionItems() {
    QList<QVariantMap> rows;
    int open = 0;
    // Read once, so all rows measure their age from the same moment.
    const QDateTime at = now();
    if (m_items) {
        for (const auto &item : m_items->items()) {
            if (!item.isOpen()) continue;
            // Counts before it skips: with five open items three become rows, but the loop goes on
            // and the open count ends at 5.
            if (++open > 3) continue;
            rows.append({{QStringLiteral("id"), item.id},
                         {QStringLiteral("text"), item.text},
                         {QStringLiteral("source"), item.source == ActionItemSource::email ? QStringLiteral("email")
                                                                                           : QStringLiteral("chat")},
                         {QStringLiteral("sourceLabel"), item.sourceLabel},
                         {QStringLiteral("age"), relativeShort(item.extractedAt, at)}});
        }
    }
    m_actionItems.assign(std::move(rows));
    m_openActions = open;
    Q_EMIT actionItemsChanged();
}

// Agents ----------------------------------------------------------------------

bool DashboardWidgetsModel::agentsLoading() const { return m_agents && m_agents->state().isLoading(); }

// Empty both when there is no error and when no agent list is held, so a view can test the text
// alone.
QString DashboardWidgetsModel::agentsError() const {
    return m_agents && m_agents->state().hasError() ? m_agents->state().error() : QString();
}

// Searches the loaded list for each call. While the list has no value the loop is skipped and the
// placeholder name is returned.
QString DashboardWidgetsModel::agentName(const QString &id) const {
    if (const auto *agents = m_agents ? m_agents->state().value() : nullptr)
        for (const Agent &a : *agents)
            if (a.id == id) return a.name;
    return kUnknownAgent;
}

void DashboardWidgetsModel::rebuildAgents() {
    // Gives the reference below something to bind to when no list is loaded, so the rest of the
    // method treats that case as zero agents.
    const QList<Agent> none;
    const QList<Agent> &agents = m_agents && m_agents->state().value() ? *m_agents->state().value() : none;
    QList<QVariantMap> pinned;
    // The pinned agents are simply the first five of the agent list, in its order.
    for (qsizetype i = 0; i < std::min<qsizetype>(5, agents.size()); ++i) {
        const Agent &a = agents[i];
        const AgentStatusLook look = agentStatusLook(a.status);
        // Both dot colours are put into the row, so a view can change between light and dark
        // without a rebuild.
        pinned.append({{QStringLiteral("id"), a.id},
                       {QStringLiteral("name"), a.name},
                       {QStringLiteral("label"), a.displayLabel()},
                       {QStringLiteral("status"), enumName(agentStatusNames, a.status)},
                       {QStringLiteral("statusLabel"), look.label},
                       {QStringLiteral("presence"), look.presence},
                       {QStringLiteral("photo"), a.avatarBytes.value_or(QString())},
                       {QStringLiteral("dotLight"), statusColorFor(a.status, false)},
                       {QStringLiteral("dotDark"), statusColorFor(a.status, true)}});
    }
    m_pinned.assign(std::move(pinned));
    // Counts the whole list and not just the rows shown: eight agents give five rows and a total
    // of 8.
    m_agentTotal = int(agents.size());

    QList<QVariantMap> talk;
    // Records whether the current pick is still among the onboarded agents. If it is, the user's
    // choice survives the rebuild.
    bool selectedKept = false;
    for (const Agent &a : agents) {
        // An agent that has not finished onboarding can be pinned above but cannot be picked for a
        // quick chat.
        if (!a.onboardingComplete) continue;
        const QString label = a.displayLabel();
        talk.append({{QStringLiteral("id"), a.id},
                     {QStringLiteral("text"), label.isEmpty() ? a.name : a.name + QStringLiteral(" — ") + label}});
        selectedKept = selectedKept || a.id == m_selectedAgentId;
    }
    // The pick falls back to the first onboarded agent.
    if (!selectedKept) m_selectedAgentId = talk.isEmpty() ? QString() : talk.first().value(QStringLiteral("id")).toString();
    m_quickTalk.assign(std::move(talk));
    Q_EMIT agentsChanged();
}

// Accepts only an id among the quick talk rows; an unknown or not yet onboarded agent leaves the
// pick as it was.
void DashboardWidgetsModel::setSelectedAgentId(const QString &id) {
    for (const auto &row : m_quickTalk.rows()) {
        if (row.value(QStringLiteral("id")).toString() != id) continue;
        // Choosing the current agent again sends no signal, so a view that writes back the value
        // it has just read does not start a loop.
        if (m_selectedAgentId == id) return;
        m_selectedAgentId = id;
        Q_EMIT agentsChanged();
        return;
    }
}

// Inbox triage ----------------------------------------------------------------

QString DashboardWidgetsModel::inboxEmptyBody() const {
    // Chooses between inviting a scan and asking for a key first, from the flag rebuildInbox sets.
    return m_hasKey ? QStringLiteral("Tap to scan recent unread emails, sort by urgency, and draft replies for the ones "
                                     "that need them.")
                    : QStringLiteral("Add an LLM API key in Settings → AI Provider, then run inbox triage to sort "
                                     "recent unread mail.");
}

void DashboardWidgetsModel::rebuildInbox() {
    m_hasKey = false;
    if (m_llm) {
        // A key for any one of these providers is enough. The flag starts at false on each
        // rebuild, so removing the last key is noticed.
        for (const char *id : {"anthropic", "openrouter", "openai"})
            m_hasKey = m_hasKey || m_llm->state().hasProviderKey(QString::fromLatin1(id));
    }
    // Without an inbox source this is an empty optional. The reference keeps the temporary alive
    // to the end of the method.
    const auto &batch = m_inbox ? m_inbox->batch() : std::optional<TriageBatch>();
    // A run that found no mails counts as no batch, so the widget shows its empty text. A batch
    // whose mails were all dismissed still counts, and its summary reads "Inbox zero".
    m_inboxHasBatch = batch && !batch->emails.isEmpty();
    m_inboxSummary = m_inboxHasBatch ? corvanell::inboxSummary(batch->emails) : QString();
    // A batch made 300 seconds ago gives "Last run 5m ago".
    m_inboxLastRun = m_inboxHasBatch
                         ? QStringLiteral("Last run ") + relativeShort(batch->generatedAt, now()) + QStringLiteral(" ago")
                         : QString();
    Q_EMIT inboxChanged();
}

// Upcoming ------------------------------------------------------------------

void DashboardWidgetsModel::rebuildUpcoming() {
    const QList<Schedule> none;
    // Binds to the source's schedules or to the empty list, so a missing source shows no rows and
    // a count of 0.
    const QList<Schedule> &schedules = m_upcomingSource ? m_upcomingSource->schedules() : none;
    QList<QVariantMap> rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, schedules.size()); ++i)
        rows.append({{QStringLiteral("id"), schedules[i].id},
                     {QStringLiteral("name"), schedules[i].name},
                     {QStringLiteral("frequency"), schedules[i].frequencyLabel()}});
    m_upcomingRows.assign(std::move(rows));
    // The count covers all schedules, while at most the first three have rows.
    m_scheduleCount = int(schedules.size());
    Q_EMIT upcomingChanged();
}

// Activity and work in progress -----------------------------------------------

void DashboardWidgetsModel::rebuildDelegation() {
    // Activity and tasks share one reading of the clock, so their ages agree.
    const QDateTime at = now();
    QList<QVariantMap> activity;
    if (m_events) {
        const auto &events = m_events->events();
        // Takes the first five events in the order the source keeps them; nothing is sorted here.
        for (qsizetype i = 0; i < std::min<qsizetype>(5, events.size()); ++i) {
            const DelegationEvent &e = events[i];
            activity.append(
                {{QStringLiteral("id"), e.id},
                 {QStringLiteral("status"), enumName(delegationStatusNames, e.status)},
                 {QStringLiteral("headline"), activityHeadline(e.status, agentName(e.fromAgentId), agentName(e.toAgentId))},
                 {QStringLiteral("task"), e.task},
                 {QStringLiteral("age"), relativeShort(e.timestamp, at)}});
        }
    }
    m_activity.assign(std::move(activity));

    // Built even when only the events changed, since both lists are filled by this one method.
    QList<QVariantMap> tasks;
    if (m_activeTasks) {
        const auto &open = m_activeTasks->tasks();
        for (qsizetype i = 0; i < std::min<qsizetype>(5, open.size()); ++i) {
            const DelegatedTask &t = open[i];
            // Any status other than accepted is shown as pending. The subtitle names both agents,
            // as in "Ana → Ben", through the same lookup as the activity rows.
            tasks.append({{QStringLiteral("id"), t.id},
                          {QStringLiteral("toAgentId"), t.toAgentId},
                          {QStringLiteral("status"), t.status == DelegatedTaskStatus::accepted ? QStringLiteral("accepted")
                                                                                              : QStringLiteral("pending")},
                          {QStringLiteral("title"), t.description},
                          {QStringLiteral("subtitle"), agentName(t.fromAgentId) + QStringLiteral(" → ") + agentName(t.toAgentId)},
                          {QStringLiteral("age"), relativeShort(t.createdAt, at)}});
        }
    }
    m_tasks.assign(std::move(tasks));
}

// Usage and routing savings ---------------------------------------------------

void DashboardWidgetsModel::rebuildAnalytics() {
    // Without the service the earlier texts stay as they are and no signal is sent.
    if (!m_analytics) return;
    const AnalyticsService &a = *m_analytics;
    m_spendText = dollarsText(a.totalCostUsd());
    m_messagesText = QString::number(a.totalMessages());
    const RoutingSavingsSummary s = a.monthToDateRoutingSavings();
    // Decides between figures and the explaining text, and also guards the fractions below against
    // a division by zero.
    m_hasRouting = s.decisionCount > 0;
    m_savingsText = dollarsText(s.savingsUsd());
    m_savingsNote = m_hasRouting ? QStringLiteral("%1% off this month — %2 of %3 turns rerouted")
                                       .arg(QString::number(std::round(s.savingsPct()), 'f', 0))
                                       .arg(s.reroutedCount)
                                       .arg(s.decisionCount)
                                 : QStringLiteral("Cascade routing logs decisions as you chat. Once a few turns land, "
                                                  "you'll see the breakdown here.");
    QList<QVariantMap> segments, legend;
    if (m_hasRouting) {
        // Ten decisions with 7 haiku and 3 sonnet give segments of 0.7 and 0.3 and the legend
        // "Haiku · 70%" and "Sonnet · 30%", with nothing for opus. A decision routed to a tier
        // outside the table gets no segment, so the fractions may add up to less than 1.
        for (const auto &t : kTiers) {
            const qint64 count = s.routedByTier.value(QLatin1String(t.tier));
            // A tier without decisions gets no segment, though it may still get a legend item
            // below.
            if (count > 0)
                segments.append({{QStringLiteral("tier"), QLatin1String(t.tier)},
                                 {QStringLiteral("count"), count},
                                 {QStringLiteral("fraction"), double(count) / double(s.decisionCount)},
                                 {QStringLiteral("color"), QLatin1String(t.color)}});
            // Haiku and Sonnet always have a legend item; Opus only when used.
            if (QLatin1String(t.tier) == QLatin1String("opus") && count == 0) continue;
            legend.append({{QStringLiteral("tier"), QLatin1String(t.tier)},
                           {QStringLiteral("text"), QStringLiteral("%1 · %2%")
                                                        .arg(QLatin1String(t.label))
                                                        .arg(tierPercent(count, s.decisionCount))},
                           {QStringLiteral("color"), QLatin1String(t.color)}});
        }
    }
    // With no decisions both lists are empty here, which clears what an earlier month or user
    // left.
    m_tierSegments.assign(std::move(segments));
    m_tierLegend.assign(std::move(legend));
    Q_EMIT analyticsChanged();
}

// Actions -------------------------------------------------------------------

void DashboardWidgetsModel::push(const QString &location) {
    // The router is read for each call and not held, so it needs no place among the followed
    // providers. Without a container the call does nothing.
    if (m_container) m_container->read(routerProvider).push(location);
}

void DashboardWidgetsModel::go(const QString &location) {
    if (m_container) m_container->read(routerProvider).go(location);
}

// Opens the chat with the picked agent and carries over the typed text. Nothing happens while no
// agent is onboarded, because the pick is then empty and the route would lack its id.
void DashboardWidgetsModel::openQuickTalk(const QString &text) {
    if (!m_container || m_selectedAgentId.isEmpty()) return;
    // Text of nothing but spaces becomes empty: the chat still opens, but no prefill is written.
    const QString trimmed = text.trimmed();
    // The prefill is written before the chat opens, so the chat finds it.
    if (!trimmed.isEmpty()) m_container->read(chatPrefillProvider).set(trimmed);
    m_container->read(routerProvider).push(QStringLiteral("/chat/") + m_selectedAgentId);
}

} // namespace corvanell
