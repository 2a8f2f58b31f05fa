#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanell {

// Reads an ISO-8601 date or date-time: a year of four to six digits with an
// optional sign, month and day (each optionally after "-"); optionally "T" or
// a blank and a time of hours[, minutes[, seconds[, fraction]]] (each
// optionally after ":", the fraction after "." or ","); and, after a time
// only, "Z" or an offset such as "+02", "+0200" or "+02:00", optionally after
// a blank. With a zone the result is in UTC; without one it is local time.
// Fields beyond their range roll over (30 February is 2 March). Nothing else
// may follow; anything else gives nothing. The service tools read their
// date-time arguments with it (stored texts use `parseIsoDateTime`).
std::optional<QDateTime> readIsoDateTime(const QString &text);

// "YYYY-MM-DDTHH:MM:SS.mmm", ending in "Z" for a UTC value and with no zone
// for a local one. Years outside 0 to 9999 take a sign and six digits.
QString isoText(const QDateTime &t);

} // namespace corvanell
