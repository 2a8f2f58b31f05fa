#pragma once

#include "features/memory/models/memory_entry.h"
#include "shared/models/memory_hit.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvanell {

// The keyword ranking of local memory, shared by the system prompt of a turn
// and the "memory_recall" tool.

// A query's terms as the ranking reads them: lower case, split at blanks.
QStringList memoryQueryTerms(const QString &query);

// The keyword score of one text: per query term 1.0 for a whole-word match,
// else 0.5 for a substring; then +0.25 for preferences and boundaries and
// +0.1 for personal entries. An empty query scores 1.0 before the bonuses; a
// score of 0 gets no bonus.
double scoreMemoryContent(const QString &content, const QString &query, MemorySource source, MemoryType type);

// The agent's (and "system") legacy entries and every team entry, scored
// against the query; non-matching ones dropped unless the query is blank;
// best first, newer first on ties, at most `limit`.
QList<MemoryHit> rankMemoryMatches(const QString &agentId, int limit, const QList<MemoryEntry> &legacy,
                                   const QString &query, const QList<TeamMemoryEntry> &team);

} // namespace corvanell
