#pragma once

#include "features/agent_teams/models/delegation_event.h"
#include "features/briefings/models/triage_batch.h"
#include "features/home/services/dashboard_widget_registry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace corvanell {

// The texts and rules of the home screen and its widgets, one function each.

// The window width classes: 0 narrow (< 600), 1 medium (< 1100), 2 wide.
int homeWidthClass(double width);

// "Still up" (before 5), "Good morning" (before 12), "Good afternoon" (before
// 17), "Good evening" (before 22), "Late night".
QString greetingFor(const QTime &time);
// The first word of the trimmed name; "there" when it is blank or absent.
QString firstNameFrom(const std::optional<QString> &userName);
// "a quiet morning.", "one thing needs you.", ... "12 things need you.".
QString pendingAccentText(int pending);
// The check-in line under the headline for that many pending decisions.
QString pendingCheckInText(int pending);
// "MONDAY · 14 DEC · 9:05 AM": weekday, day and month, short time.
QString heroEyebrow(const QDateTime &now);

// One row of the dashboard: one widget, or two half-width widgets side by side.
struct DashboardRow {
    int first = -1;
    int second = -1;  // -1 for a row of one widget
    bool operator==(const DashboardRow &) const = default;
};
// The rows for widgets of these widths (indexes into the list): on a wide
// window two adjacent half-width widgets share a row, paired from the left.
QList<DashboardRow> layoutRows(const QList<DashboardWidgetWidth> &widths, bool wide);

// How long ago `time` was, truncated: "42s", "5m", "3h", "2d".
QString relativeShort(const QDateTime &time, const QDateTime &now);
// Upper-cases the first character.
QString capitalise(const QString &text);
// "gmail_send_draft" -> "Send draft via Gmail"; "calculator" -> "Calculator".
QString humanTool(const QString &toolName);
// "$4.10 of $5 (82%)".
QString spendAlertText(double spent, double cap, double ratio);
// "2 urgent · 1 need replies · 5 FYI" over the mails not dismissed; "Inbox zero".
QString inboxSummary(const QList<TriagedEmail> &emails);
// The activity line for an event between agents named `from` and `to`.
QString activityHeadline(DelegationStatus status, const QString &from, const QString &to);
// A tier's share of the decisions in whole percent, halves away from zero.
int tierPercent(qint64 count, qint64 total);
// "$" and two decimals.
QString dollarsText(double amount);

} // namespace corvanell
