#pragma once

#include <QDateTime>
#include <QString>

namespace corvanell {

class DateTimeExtensions {
public:
    // Relative time of a date against now: "3y ago", "2mo ago", "5d ago",
    // "4h ago", "12m ago", or "just now" (future dates included).
    static QString timeAgo(const QDateTime &date, const QDateTime &now);
};

} // namespace corvanell
