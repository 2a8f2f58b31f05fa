/*
 * Writes date-times as fixed-width ISO text and reads them back strictly by field. The reader
 * matches the whole text first, then lets QDate and QTime refuse impossible values, and applies
 * the zone last.
 */
#include "core/utils/iso_date.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvanell {

namespace {
QString format(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }
} // namespace

QString isoLocal(const QDateTime &t) { return format(t.toLocalTime()); }
QString isoUtc(const QDateTime &t) { return format(t.toUTC()) + QLatin1Char('Z'); }
QString isoString(const QDateTime &t) {
    // Times that are neither UTC nor local keep their own wall time and get no zone mark.
    return t.timeSpec() == Qt::UTC ? isoUtc(t) : format(t);
}

std::optional<QDateTime> parseIsoDateTime(const QString &text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const QDate date(year, month, day);
    // The pattern checks digits only; 30 February is refused here and not rolled over.
    if (!date.isValid()) return std::nullopt;
    int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int ms = 0;
    // Cut to milliseconds, not rounded: ".5" becomes 500 and ".1239" becomes 123.
    if (!m.captured(7).isEmpty()) ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    bool nextDay = false;
    // QTime has no hour 24, so 24:00:00 becomes midnight of the next day: 2026-12-14T24:00 is
    // 2026-12-15T00:00.
    if (hour == 24 && minute == 0 && second == 0 && ms == 0) { hour = 0; nextDay = true; }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid()) return std::nullopt;
    const QString zone = m.captured(8);
    QDate d = nextDay ? date.addDays(1) : date;
    if (zone.isEmpty()) return QDateTime(d, time, Qt::LocalTime);
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) return QDateTime(d, time, Qt::UTC);
    QString digits = zone.mid(1);
    digits.remove(QLatin1Char(':'));
    const int oh = digits.left(2).toInt();
    const int om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (oh > 23 || om > 59) return std::nullopt;
    // Seconds east of UTC: "+02:30" gives 9000 and "-0230" gives -9000.
    const int offset = (oh * 3600 + om * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    return QDateTime(d, time, QTimeZone(offset)).toUTC();
}

} // namespace corvanell
