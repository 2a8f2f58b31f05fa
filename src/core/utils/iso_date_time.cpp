/*
 * Reads ISO dates and date-times leniently, carrying fields that overflow into the next unit, and
 * writes them with a year of four digits or a sign and six. The reader settles date and time of
 * day first and only then applies the zone, so the offset works on values already in range.
 */
#include "core/utils/iso_date_time.h"

#include <QRegularExpression>

namespace corvanell {

std::optional<QDateTime> readIsoDateTime(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "(?: ?([zZ]|[+-]\\d\\d(?::?\\d\\d)?))?)?$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const qint64 year = m.captured(1).toLongLong();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QString fraction = m.captured(7);
    // Padded and cut to three digits: "5" gives 500, "05" gives 50, "1239" gives 123.
    const int millis = fraction.isEmpty() ? 0 : (fraction.left(3) + QStringLiteral("00")).left(3).toInt();
    // Six digits could reach 999999, so the year is bounded before the date arithmetic and the
    // cast to int.
    if (year < -271820 || year > 271820) return std::nullopt;

    // Month, day and time roll over into the next unit.
    QDate date = QDate(int(year), 1, 1).addMonths(month - 1).addDays(day - 1);
    // Time overflow moves into the date: 25:61:00 is 93660 seconds, which is one more day and
    // 02:01:00.
    const qint64 secondsOfDay = qint64(hour) * 3600 + qint64(minute) * 60 + second;
    date = date.addDays(secondsOfDay / 86400);
    const QTime time = QTime(0, 0).addSecs(int(secondsOfDay % 86400)).addMSecs(millis);
    if (!date.isValid()) return std::nullopt;

    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        const QDateTime local(date, time);
        if (!local.isValid()) return std::nullopt;
        return local;
    }
    QDateTime utc(date, time, Qt::UTC);
    if (zone != u"Z" && zone != u"z") {
        const int sign = zone.startsWith(u'-') ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(u':');
        const int offset = digits.left(2).toInt() * 3600 + (digits.size() > 2 ? digits.mid(2, 2).toInt() * 60 : 0);
        // An offset says how far local time is ahead of UTC, so it is taken away: 12:00+02:00
        // becomes 10:00 UTC.
        utc = utc.addSecs(-sign * offset);
    }
    if (!utc.isValid()) return std::nullopt;
    return utc;
}

QString isoText(const QDateTime &t) {
    const QDate d = t.date();
    const int year = d.year();
    QString text;
    if (year >= 0 && year <= 9999) {
        text = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    } else {
        // The sign is written apart from the zero-padded absolute value, so -44 gives "-000044"
        // and 12000 gives "+012000".
        text = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
    }
    text += t.toString(QStringLiteral("-MM-ddTHH:mm:ss.zzz"));
    if (t.timeSpec() == Qt::UTC) text += u'Z';
    return text;
}

} // namespace corvanell
