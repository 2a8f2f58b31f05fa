/*
 * Scores memory texts by keyword and merges two entry lists into one ranked list.
 * rankMemoryMatches filters the legacy entries by agent, scores both lists through
 * scoreMemoryContent, then sorts and cuts. The functions keep no state between calls apart from a
 * compiled pattern. Text and query are both lower-cased before matching, because the helpers
 * compare case-sensitively.
 */
#include "features/memory/services/memory_ranking.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvanell {

namespace {

// Plain ASCII only: an accented letter counts as a non-word character, so "caf" is a whole word in
// "café".
bool isWordChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// A word boundary at `pos`: exactly one of the neighbouring characters is a
// word character, the text's edges counting as non-word.
bool boundaryAt(const QString &text, qsizetype pos) {
    const bool before = pos > 0 && isWordChar(text.at(pos - 1));
    const bool after = pos < text.size() && isWordChar(text.at(pos));
    return before != after;
}

bool containsWholeWord(const QString &text, const QString &term) {
    // Moves on by one character after a failed hit, so a later occurrence still counts: for "art"
    // in "party art" the hit at 1 fails and the one at 6 succeeds.
    for (qsizetype at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + 1))
        if (boundaryAt(text, at) && boundaryAt(text, at + term.size())) return true;
    return false;
}

} // namespace

QStringList memoryQueryTerms(const QString &query) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return query.toLower().split(blanks, Qt::SkipEmptyParts);
}


double scoreMemoryContent(const QString &content, const QString &query, MemorySource source, MemoryType type) {
    const QString text = content.toLower();
    double base = 0;
    if (query.trimmed().isEmpty()) {
        base = 1.0;
    } else {
        // Terms are not deduplicated, so a repeated word counts again. Example: "dark mode"
        // against the personal preference "Prefers dark models" gives 1.0 for "dark" and 0.5 for
        // "mode", then 0.25 and 0.1, so 1.85.
        for (const QString &term : memoryQueryTerms(query)) {
            if (containsWholeWord(text, term))
                base += 1.0;
            else if (text.contains(term))
                base += 0.5;
        }
    }
    // Must come before the bonuses: otherwise a preference matching no term would score above 0
    // and pass the caller's filter.
    if (base <= 0) return 0;
    if (type == MemoryType::preference || type == MemoryType::boundary) base += 0.25;
    if (source == MemorySource::personal) base += 0.1;
    return base;
}

QList<MemoryHit> rankMemoryMatches(const QString &agentId, int limit, const QList<MemoryEntry> &legacy,
                                   const QString &query, const QList<TeamMemoryEntry> &team) {
    const bool hasQuery = !query.trimmed().isEmpty();
    QList<MemoryHit> hits;
    for (const auto &entry : legacy) {
        if (entry.agentId != agentId && entry.agentId != u"system") continue;
        const double score = scoreMemoryContent(entry.content, query, MemorySource::personal, entry.type);
        if (hasQuery && score <= 0) continue;
        hits.append({entry.content, entry.type, entry.createdAt, MemorySource::personal, score, entry.id});
    }
    for (const auto &entry : team) {
        const double score = scoreMemoryContent(entry.content, query, MemorySource::team, entry.type);
        if (hasQuery && score <= 0) continue;
        hits.append({entry.content, entry.type, entry.createdAt, MemorySource::team, score, entry.id});
    }
    // The stable sort keeps entries of equal score and date in the order appended, personal before
    // team.
    std::stable_sort(hits.begin(), hits.end(), [](const MemoryHit &a, const MemoryHit &b) {
        if (a.score != b.score) return a.score > b.score;
        return a.created > b.created;
    });
    // A negative limit is raised to 0, giving an empty list instead of a negative size.
    if (hits.size() > limit) hits.resize(std::max(limit, 0));
    return hits;
}

} // namespace corvanell
