#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanell {

// "2026-12-14T13:49:19.123": local wall time, milliseconds, no offset.
QString isoLocal(const QDateTime &t);
// "2026-12-14T13:49:19.123Z": the instant in UTC.
QString isoUtc(const QDateTime &t);
// Local for local times, UTC with "Z" for UTC times (as the time carries it).
QString isoString(const QDateTime &t);

// Lenient ISO-8601 reader: a date ("2026-12-14"), a date-time with "T" or a
// space, optional seconds and fraction of any length, and "Z" or an offset
// ("+02:00", "+0200", "+02"). Without a zone the time is local; with one the
// result is that instant in UTC. Absent when the text is no such date.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

} // namespace corvanell
