/*
 * Fills the state behind the home screen with fixed data, through the container's providers.
 * `setContainer` has to come before the other calls, as they read everything from it. `reset`
 * empties what a test may have left, and `seedBusyDay` then sets the lists and records activity
 * and usage. The times it sets are offsets from one clock reading, so their order and distances
 * are the same on each run.
 */
#include "support/home_fixture.h"

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/agent_teams/services/delegation_event_bus.h"
#include "features/agent_teams/viewmodels/delegated_task_list_notifier.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/agent_lookup.h"
#include "features/analytics/services/analytics_service.h"
#include "features/automation/services/schedule_run_stream.h"
#include "features/briefings/services/briefing_sources.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/home/repositories/dashboard_layout_repository.h"
#include "features/home/viewmodels/dashboard_layout_notifier.h"
#include "features/workspace/services/current_user.h"
#include "support/async.h"

namespace corvanell::test {

// Blocks until the write is done and passes on its result.
bool HomeFixture::setUserName(const QString &name) {
    return await(m_container->read(localStorageProvider).setString(kUserNamePreference, name));
}

// The tool's arguments are the same JSON text whatever `tool` is. The request stays pending until
// it is resolved, as `reset` does.
void HomeFixture::addApproval(const QString &id, const QString &agentId, const QString &agentName,
                              const QString &tool) {
    m_container->read(approvalEventBusProvider)
        .add({id, agentId, agentName, tool, QStringLiteral("{\n  \"to\": \"sam@example.com\",\n  \"subject\": \"Q4 plan\"\n}")});
}

void HomeFixture::reset() {
    Container &c = *m_container;
    auto &bus = c.read(approvalEventBusProvider);
    for (const auto &a : bus.pending()) bus.resolve(a.approvalId);
    // `std::nullopt` stands for no brief at all, which is different from a brief without items.
    c.read(briefingNotifierProvider).setCurrent(std::nullopt);
    c.read(tasksProvider).setItems({});
    c.read(inboxTriageProvider).setBatch(std::nullopt);
    c.read(scheduleListProvider).setSchedules({});
    // The stored layout is removed before the notifier is invalidated; in the other order a
    // rebuilt notifier could load the old layout again.
    await(c.read(localStorageProvider).remove(DashboardLayoutRepository::kStorageKey));
    c.invalidate(dashboardLayoutProvider);
}

// Both ids must belong to existing agents, because the usage part waits until the lookup knows
// them. Briefs, items and schedules are set as whole values, while usage is recorded on top of
// what is there, and `reset` does not clear usage.
void HomeFixture::seedBusyDay(const QString &firstAgentId, const QString &secondAgentId) {
    Container &c = *m_container;
    // Taken from the container's clock and not the system's, so a replaced clock moves all the
    // seeded times with it.
    const QDateTime now = c.read(clockProvider).now();

    Brief brief;
    brief.kind = BriefKind::morning;
    brief.generatedAt = now;
    brief.narrative = QStringLiteral("Three meetings today and two emails that need a reply before noon.");
    for (const char *title : {"Stand-up at 9:30", "Reply to Sam about the Q4 plan", "Review the launch checklist"})
        brief.items.append({QStringLiteral("calendar"), QString::fromUtf8(title), {}, now, {}});
    c.read(briefingNotifierProvider).setCurrent(brief);

    QList<ActionItem> items;
    const char *texts[] = {"Send the revised budget to finance", "Book travel for the offsite",
                           "Reply to Sam about the Q4 plan", "Renew the design tool licence"};
    for (int i = 0; i < 4; ++i) {
        ActionItem item;
        item.id = QString::number(i);
        item.text = QString::fromUtf8(texts[i]);
        // Even indexes come from email and odd ones from chat, so both sources appear twice.
        item.source = i % 2 ? ActionItemSource::chat : ActionItemSource::email;
        item.sourceLabel = i % 2 ? QStringLiteral("Chat with Nova") : QStringLiteral("Email from Sam");
        // Ten minutes apart with the newest first: item 0 is 600 seconds old, item 3 is 2400.
        item.extractedAt = now.addSecs(-600 * (i + 1));
        items.append(item);
    }
    c.read(tasksProvider).setItems(items);

    TriageBatch batch;
    batch.generatedAt = now.addSecs(-3 * 3600);
    // The id is the list's size before each append, so the six emails get "0" to "5". Repeated
    // categories give the groups different counts.
    for (auto category : {TriageCategory::urgent, TriageCategory::urgent, TriageCategory::needsReply,
                          TriageCategory::fyi, TriageCategory::fyi, TriageCategory::newsletter})
        batch.emails.append({QString::number(batch.emails.size()), QStringLiteral("Subject"), category, false});
    c.read(inboxTriageProvider).setBatch(batch);

    QList<Schedule> schedules;
    // One row for each of four types; the form of the expression depends on the type, such as a
    // cron line or an interval.
    const std::tuple<const char *, ScheduleType, const char *> rows[] = {
        {"Morning brief", ScheduleType::cron, "0 8 * * *"},
        {"Inbox sweep", ScheduleType::interval, "30m"},
        {"Uptime check", ScheduleType::heartbeat, "60"},
        {"Deploy notes", ScheduleType::webhook, "deploy"},
    };
    // The next run is set by hand and not worked out from the expression: the rows fire 20, 45, 70
    // and 95 minutes from now.
    int minutes = 20;
    for (const auto &[name, type, expression] : rows) {
        Schedule s;
        s.id = QString::fromUtf8(name);
        s.agentId = firstAgentId;
        s.name = QString::fromUtf8(name);
        s.type = type;
        s.expression = QString::fromUtf8(expression);
        s.nextFireAt = now.addSecs(60 * minutes);
        minutes += 25;
        schedules.append(s);
    }
    c.read(scheduleListProvider).setSchedules(schedules);

    auto &events = c.read(delegationEventBusProvider);
    // Read only for its effect, and before the first `fire`, so that the provider exists when the
    // events arrive.
    c.read(recentDelegationEventsProvider);
    // The first two events follow one job, requested an hour ago and accepted half an hour ago.
    // They are fired oldest first.
    events.fire({QStringLiteral("e1"), firstAgentId, secondAgentId, QStringLiteral("Research competitor pricing"),
                 now.addSecs(-3600), DelegationStatus::requested});
    events.fire({QStringLiteral("e2"), firstAgentId, secondAgentId, QStringLiteral("Research competitor pricing"),
                 now.addSecs(-1800), DelegationStatus::accepted});
    events.fire({QStringLiteral("e3"), secondAgentId, secondAgentId, QStringLiteral("Summarise the findings"),
                 now.addSecs(-120), DelegationStatus::completed});

    auto &tasks = c.read(delegatedTaskListProvider);
    DelegatedTask task;
    task.id = QStringLiteral("task-1");
    task.fromAgentId = firstAgentId;
    task.toAgentId = secondAgentId;
    task.description = QStringLiteral("Draft the launch announcement");
    // Accepted but not completed, so the task still counts as open.
    task.status = DelegatedTaskStatus::accepted;
    task.createdAt = now.addSecs(-900);
    await(tasks.createTask(task));

    auto &analytics = c.read(analyticsServiceProvider);
    // The service loads in the background, so recording waits until it reports that it is ready.
    spinUntil([&] { return analytics.isLoaded(); });
    // Turns are priced at the agent's model: the lookup must know the agent.
    auto &lookup = c.read(agentLookupProvider);
    // Both agents are waited for, as usage is recorded under each of them below.
    spinUntil([&] { return lookup.byId(firstAgentId).has_value() && lookup.byId(secondAgentId).has_value(); });
    // Thirty turns add up to 1,200,000 and 360,000 for the first agent, the usage that counts
    // against its daily limit set at the end.
    for (int i = 0; i < 30; ++i) analytics.recordMessage(firstAgentId, 40000, 12000);
    // These twelve decisions name two different models, while the coding and complex ones below
    // name the same model twice, so the data holds both kinds.
    for (int i = 0; i < 12; ++i)
        analytics.recordRoutingDecision(firstAgentId, 2000, QStringLiteral("simple"), QStringLiteral("claude-opus-4-7"),
                                        400, QStringLiteral("heuristic"), QStringLiteral("claude-haiku-4-5"));
    for (int i = 0; i < 6; ++i)
        analytics.recordRoutingDecision(secondAgentId, 2000, QStringLiteral("coding"),
                                        QStringLiteral("claude-sonnet-4-6"), 600, QStringLiteral("heuristic"),
                                        QStringLiteral("claude-sonnet-4-6"));
    analytics.recordRoutingDecision(secondAgentId, 3000, QStringLiteral("complex"), QStringLiteral("claude-opus-4-7"),
                                    900, QStringLiteral("heuristic"), QStringLiteral("claude-opus-4-7"));
    // Awaited, so the limit is in place when the call returns.
    await(c.read(agentListProvider).setDailyCostLimit(firstAgentId, 1.0));
}

} // namespace corvanell::test
