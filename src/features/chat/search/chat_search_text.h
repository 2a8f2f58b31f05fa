#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvanell {

// The part of a message a search hit shows, and where the query occurs in it.
struct HighlightedSnippet {
    struct Mark {
        int start = 0;
        int length = 0;
    };
    QString text;  // with "… " in front and " …" behind when cut
    QList<Mark> marks;  // left to right, never overlapping; never in the "…" marks
};

// From 80 characters before the first occurrence of `query` (letters in any
// case) to 80 after its end, cut to the text, every occurrence marked. The
// whole text unmarked when the query does not occur or is empty.
HighlightedSnippet highlightedSnippet(const QString &text, const QString &query);

// The snippet as Qt's styled text (the subset of HTML that Text can still
// cut at a line count with an ellipsis): the text escaped, each mark in bold
// in `color`.
QString snippetRichText(const HighlightedSnippet &snippet, const QString &color);

// "just now" (also for a time ahead), "<n>m ago", "<n>h ago", "<n>d ago" up
// to 7 days, then the local date as yyyy-MM-dd.
QString searchRelativeTime(const QDateTime &timestamp, const QDateTime &now);

} // namespace corvanell
