/*
 * Knows which widgets the dashboard can place and fits layouts to that set. The table built here
 * fixes ids, default order, widths and the view that draws each widget; a saved layout is matched
 * against it by id, so entries for widgets that no longer exist drop out and new widgets appear.
 * The override has to be in place before the layout notifier is created, because its constructor
 * already uses the registry.
 */
#include "features/home/services/dashboard_widget_registry.h"

#include <QSet>

namespace corvanell {

// The pointer leads into the registry's own list and is valid only as long as that list is.
const DashboardWidgetSpec *DashboardWidgetRegistry::byId(const QString &id) const {
    for (const auto &spec : m_specs)
        if (spec.id == id) return &spec;
    return nullptr;
}

DashboardLayout DashboardWidgetRegistry::defaultLayout() const {
    QList<DashboardLayoutEntry> entries;
    for (const auto &spec : m_specs) entries.append({spec.id, spec.defaultVisible});
    return DashboardLayout(std::move(entries));
}

// With brief, upcoming and mini-stats registered, saved entries upcoming (hidden), an unknown id,
// brief (shown), upcoming (shown) give upcoming hidden, brief shown, then mini-stats with its
// default. The first copy of a repeated id decides its visibility.
DashboardLayout DashboardWidgetRegistry::reconcile(const DashboardLayout &saved) const {
    QList<DashboardLayoutEntry> entries;
    QSet<QString> kept;
    for (const auto &entry : saved.entries()) {
        if (!byId(entry.id) || kept.contains(entry.id)) continue;
        kept.insert(entry.id);
        entries.append(entry);
    }
    for (const auto &spec : m_specs)
        if (!kept.contains(spec.id)) entries.append({spec.id, spec.defaultVisible});
    return DashboardLayout(std::move(entries));
}

// Ids are what saved layouts refer to: after a rename the old entry is dropped and the widget
// returns at the end with its default visibility. Order matters as well, since layoutRows pairs
// only adjacent half-width widgets: action-items and pinned-agents share a wide row, while
// quick-talk, followed by a full-width widget, stands alone.
DashboardWidgetRegistry buildDashboardRegistry() {
    using W = DashboardWidgetWidth;
    auto spec = [](const char *id, const char *title, const char *description, const char *icon, W width,
                   bool visible, const char *view) {
        // The values follow the field order of DashboardWidgetSpec, where visibility comes before
        // width, unlike the lambda's parameters. Titles and descriptions are read as UTF-8 because
        // they may hold characters such as a long dash.
        return DashboardWidgetSpec{QString::fromUtf8(id),
                                   QString::fromUtf8(title),
                                   QString::fromUtf8(description),
                                   QString::fromLatin1(icon),
                                   visible,
                                   width,
                                   QStringLiteral("features/home/views/widgets/") + QString::fromLatin1(view)};
    };
    return DashboardWidgetRegistry({
        spec("brief", "Today's brief", "Morning brief, evening recap, brief me now.", "summarize", W::full, true,
             "BriefingWidget.qml"),
        spec("approval-queue", "Needs your attention", "Approvals your agents are waiting on.", "priority", W::full,
             true, "ApprovalQueueWidget.qml"),
        spec("spend-alerts", "Cost cap alerts", "Agents nearing or over their monthly spend cap.", "wallet", W::full,
             true, "SpendAlertsWidget.qml"),
        spec("action-items", "Action items", "To-dos extracted from triaged emails + chat.", "checklist", W::half, true,
             "ActionItemsWidget.qml"),
        spec("pinned-agents", "Pinned agents", "Up to 5 favourite agents — full list in Agents tab.", "pin", W::half,
             true, "PinnedAgentsWidget.qml"),
        spec("quick-talk", "Quick Talk", "Fast way to start a chat with one of your agents.", "chat", W::half, true,
             "QuickTalkWidget.qml"),
        spec("inbox-triage", "Inbox triage", "Last triage run + categorised counts.", "inbox", W::full, true,
             "InboxTriageWidget.qml"),
        spec("upcoming", "Upcoming", "Next scheduled automations.", "schedule", W::full, true, "UpcomingWidget.qml"),
        spec("activity-feed", "Activity feed", "Past actions your agents have taken.", "history", W::full, true,
             "ActivityFeedWidget.qml"),
        spec("tasks-in-progress", "Work in progress", "Delegated tasks currently running.", "hourglass", W::full,
             false, "TasksInProgressWidget.qml"),
        spec("mini-stats", "Spend / Messages / Schedules", "Cost, message count, and active schedules.", "insights",
             W::full, false, "MiniStatsWidget.qml"),
        spec("cascade-savings", "Smart routing savings",
             "What cascade routing saved this month by running the smallest model on simple turns and the larger "
             "ones on complex work.",
             "trendingDown", W::half, true, "CascadeSavingsWidget.qml"),
    });
}

// Replaces the provider's empty registry, with which every saved entry would be unknown and the
// default layout would have no widgets.
void dashboardWidgetRegistryOverride(Container &container) {
    container.overrideWith(dashboardWidgetRegistryProvider,
                           [](Ref &) { return std::make_unique<DashboardWidgetRegistry>(buildDashboardRegistry()); });
}

} // namespace corvanell
