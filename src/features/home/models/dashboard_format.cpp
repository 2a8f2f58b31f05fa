/*
 * Turns plain values of the home screen into the short texts it shows, and decides which widgets
 * share a row. The functions keep no state and take the current time as an argument, so the same
 * input gives the same text; only the hero line also depends on the default locale. Most stand
 * alone, while the tool name text builds on the capitalising helper.
 */
#include "features/home/models/dashboard_format.h"

#include <QLocale>
#include <cmath>

namespace corvanell {

// The bounds belong to the wider class: 599.5 gives 0, 600 gives 1 and 1100 gives 2.
int homeWidthClass(double width) { return width < 600 ? 0 : width < 1100 ? 1 : 2; }

// The tests run upwards, so each needs only its upper bound: hour 12 fails the first two and gives
// "Good afternoon". An invalid QTime has hour -1 and reads as "Still up".
QString greetingFor(const QTime &time) {
    const int h = time.hour();
    if (h < 5) return QStringLiteral("Still up");
    if (h < 12) return QStringLiteral("Good morning");
    if (h < 17) return QStringLiteral("Good afternoon");
    if (h < 22) return QStringLiteral("Good evening");
    return QStringLiteral("Late night");
}

// Trimming comes before the search, so a space that is found always has a word before it: "  Ana
// Maria " becomes "Ana Maria", then "Ana". Only a plain space ends the word.
QString firstNameFrom(const std::optional<QString> &userName) {
    const QString trimmed = userName.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("there");
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    return space < 0 ? trimmed : trimmed.left(space);
}

QString pendingAccentText(int pending) {
    switch (pending) {
    case 0: return QStringLiteral("a quiet morning.");
    case 1: return QStringLiteral("one thing needs you.");
    case 2: return QStringLiteral("two things need you.");
    case 3: return QStringLiteral("three things need you.");
    default: return QString::number(pending) + QStringLiteral(" things need you.");
    }
}

// Groups the counts more coarsely than the accent text does: none, one, two or three, and four or
// more.
QString pendingCheckInText(int pending) {
    if (pending <= 0)
        return QStringLiteral("Your team is on it. Check in below to see what they're working on while you take a "
                              "breath.");
    if (pending == 1) return QStringLiteral("One quick decision waiting. Two minutes if you take the easy path.");
    if (pending <= 3)
        return QStringLiteral("A handful of decisions waiting. A few minutes if you take the easy path on each.");
    return QStringLiteral("Plenty waiting in your queue. Pick the easy ones first to clear the deck quickly.");
}

// Day and month names and the time format follow the default QLocale. Only the date parts are
// upper-cased; the time stays as the locale writes it.
QString heroEyebrow(const QDateTime &now) {
    const QLocale locale;
    return locale.toString(now.date(), QStringLiteral("dddd")).toUpper() + QStringLiteral(" · ") +
           locale.toString(now.date(), QStringLiteral("d MMM")).toUpper() + QStringLiteral(" · ") +
           locale.toString(now.time(), QLocale::ShortFormat);
}

// Walks the list once and keeps its order, so a half-width widget never jumps over a full one to
// find a partner. On a wide window half, half, half, full gives {0, 1}, {2, -1}, {3, -1}; on a
// narrow one each index gets its own row.
QList<DashboardRow> layoutRows(const QList<DashboardWidgetWidth> &widths, bool wide) {
    QList<DashboardRow> rows;
    const int n = int(widths.size());
    for (int i = 0; i < n; ++i) {
        // The bound on i + 1 is tested before the neighbour is read, so a half-width widget at the
        // end of the list falls through to a row of its own.
        if (wide && widths[i] == DashboardWidgetWidth::half && i + 1 < n &&
            widths[i + 1] == DashboardWidgetWidth::half) {
            rows.append({i, i + 1});
            // Skips the partner just placed, which would otherwise start a second row.
            ++i;
        } else {
            rows.append({i, -1});
        }
    }
    return rows;
}

// Integer division drops the remainder: 3599 seconds give "59m", 3600 give "1h" and 90000 give
// "1d".
QString relativeShort(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
    if (seconds < 3600) return QString::number(seconds / 60) + QLatin1Char('m');
    if (seconds < 86400) return QString::number(seconds / 3600) + QLatin1Char('h');
    return QString::number(seconds / 86400) + QLatin1Char('d');
}

QString capitalise(const QString &text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

// The part before the first underscore is the service and the rest is the action:
// "calendar_add_event" splits into calendar, add, event and becomes "Add event via Calendar".
// Splitting yields at least one piece even for an empty name, so taking the first is valid.
QString humanTool(const QString &toolName) {
    QStringList pieces = toolName.split(QLatin1Char('_'));
    const QString service = pieces.takeFirst();
    const QString action = pieces.join(QLatin1Char(' '));
    if (action.isEmpty()) return capitalise(service);
    return capitalise(action) + QStringLiteral(" via ") + capitalise(service);
}

// The amount spent keeps its cents, while cap and percentage are rounded to whole numbers, halves
// away from zero: a cap of 12.5 shows as $13.
QString spendAlertText(double spent, double cap, double ratio) {
    return QStringLiteral("$") + QString::number(spent, 'f', 2) + QStringLiteral(" of $") +
           QString::number(std::round(cap), 'f', 0) + QStringLiteral(" (") +
           QString::number(std::round(ratio * 100.0), 'f', 0) + QStringLiteral("%)");
}

// Zero counts leave no part behind, and a mail in none of the three categories is not counted. A
// list whose mails are all dismissed therefore reads the same as an empty one.
QString inboxSummary(const QList<TriagedEmail> &emails) {
    int urgent = 0, reply = 0, fyi = 0;
    for (const auto &mail : emails) {
        if (mail.dismissed) continue;
        if (mail.category == TriageCategory::urgent) ++urgent;
        else if (mail.category == TriageCategory::needsReply) ++reply;
        else if (mail.category == TriageCategory::fyi) ++fyi;
    }
    QStringList parts;
    if (urgent > 0) parts << QString::number(urgent) + QStringLiteral(" urgent");
    if (reply > 0) parts << QString::number(reply) + QStringLiteral(" need replies");
    if (fyi > 0) parts << QString::number(fyi) + QStringLiteral(" FYI");
    return parts.isEmpty() ? QStringLiteral("Inbox zero") : parts.join(QStringLiteral(" · "));
}

// Equal names mean an agent working for itself and get the shorter wording. For finished and
// declined work the receiver acted, so it comes first: Ana to Ben gives "Ana queued work for Ben",
// later "Ben finished work for Ana".
QString activityHeadline(DelegationStatus status, const QString &from, const QString &to) {
    const bool same = from == to;
    switch (status) {
    case DelegationStatus::requested:
        return same ? from + QStringLiteral(" queued a task") : from + QStringLiteral(" queued work for ") + to;
    case DelegationStatus::accepted:
        return same ? from + QStringLiteral(" picked up a task") : from + QStringLiteral(" handed off to ") + to;
    case DelegationStatus::completed:
        return same ? from + QStringLiteral(" finished a task") : to + QStringLiteral(" finished work for ") + from;
    case DelegationStatus::rejected:
        return same ? from + QStringLiteral(" declined a task") : to + QStringLiteral(" declined work from ") + from;
    }
    return {};
}

// A total of zero or less gives 0 and avoids the division. 1 of 8 is 12.5 and gives 13; as each
// share is rounded alone, three equal tiers give 33 each and add up to 99.
int tierPercent(qint64 count, qint64 total) {
    if (total <= 0) return 0;
    return int(std::round(double(count) * 100.0 / double(total)));
}

QString dollarsText(double amount) { return QStringLiteral("$") + QString::number(amount, 'f', 2); }

} // namespace corvanell
