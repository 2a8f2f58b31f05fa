/*
 * Turns the distance between two times into a short English phrase, in the largest unit that fits.
 */
#include "core/utils/extensions.h"

namespace corvanell {

QString DateTimeExtensions::timeAgo(const QDateTime &date, const QDateTime &now) {
    const qint64 ms = date.msecsTo(now);  // positive for past dates; truncation rounds towards zero
    const qint64 minutes = ms / 60000;
    const qint64 hours = ms / 3600000;
    const qint64 days = ms / 86400000;
    // 30 days is still "30d ago", 31 is "1mo ago", and 365 is "12mo ago".
    if (days > 365) return QStringLiteral("%1y ago").arg(days / 365);
    if (days > 30) return QStringLiteral("%1mo ago").arg(days / 30);
    if (days >= 1) return QStringLiteral("%1d ago").arg(days);
    if (hours >= 1) return QStringLiteral("%1h ago").arg(hours);
    // Future dates give negative counts, which also end here.
    if (minutes < 1) return QStringLiteral("just now");
    return QStringLiteral("%1m ago").arg(minutes);
}

} // namespace corvanell
