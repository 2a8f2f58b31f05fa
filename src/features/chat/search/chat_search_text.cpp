/*
 * Prepares the text of a search hit for display. `highlightedSnippet` cuts a window around the
 * first match and records where the query occurs in it; `snippetRichText` then turns that text and
 * its marks into styled text, relying on the marks being in order and apart. `searchRelativeTime`
 * is independent of both and words a hit's age.
 */
#include "features/chat/search/chat_search_text.h"

namespace corvanell {

namespace {
constexpr int kContext = 80;
const QString kLead = QStringLiteral("… ");
const QString kTail = QStringLiteral(" …");

// Moves a cut off the middle of a surrogate pair.
int atCharacterStart(const QString &text, int at) {
    // With an emoji at 10 and 11, a cut at 11 moves back to 10 and keeps it whole;
    // `atCharacterEnd` moves it on to 12.
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate()) return at - 1;
    return at;
}
int atCharacterEnd(const QString &text, int at) {
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate()) return at + 1;
    return at;
}
} // namespace

HighlightedSnippet highlightedSnippet(const QString &text, const QString &query) {
    HighlightedSnippet out;
    const int first = query.isEmpty() ? -1 : int(text.indexOf(query, 0, Qt::CaseInsensitive));
    if (first < 0) {
        out.text = text;
        return out;
    }
    // A match at 200 of a 5-character query gives a window from 120 to 285.
    const int start = atCharacterStart(text, std::max(0, first - kContext));
    const int end = atCharacterEnd(text, std::min(int(text.size()), first + int(query.size()) + kContext));
    const QString window = text.mid(start, end - start);
    // Marks are found in the window but count from the start of `out.text`, so a leading "… "
    // shifts them by 2.
    const int offset = start > 0 ? int(kLead.size()) : 0;
    out.text = (start > 0 ? kLead : QString()) + window + (end < text.size() ? kTail : QString());
    // Each search resumes behind the previous match: "aa" in "aaa" yields one mark.
    for (int at = int(window.indexOf(query, 0, Qt::CaseInsensitive)); at >= 0;
         at = int(window.indexOf(query, at + query.size(), Qt::CaseInsensitive)))
        out.marks.append({offset + at, int(query.size())});
    return out;
}

QString snippetRichText(const HighlightedSnippet &snippet, const QString &color) {
    QString html;
    int at = 0;
    for (const auto &mark : snippet.marks) {
        // Escaping goes piece by piece because the marks count unescaped characters; escaping
        // first would shift them.
        html += snippet.text.mid(at, mark.start - at).toHtmlEscaped();
        html += QStringLiteral("<b><font color=\"%1\">").arg(color);
        html += snippet.text.mid(mark.start, mark.length).toHtmlEscaped();
        html += QStringLiteral("</font></b>");
        at = mark.start + mark.length;
    }
    html += snippet.text.mid(at).toHtmlEscaped();
    // Line breaks of the message stay line breaks.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString searchRelativeTime(const QDateTime &timestamp, const QDateTime &now) {
    // Negative for a time ahead, which the first test catches. The divisions round down: 7199
    // seconds is "1h ago".
    const qint64 seconds = timestamp.secsTo(now);
    if (seconds < 60) return QStringLiteral("just now");
    if (seconds < 3600) return QStringLiteral("%1m ago").arg(seconds / 60);
    if (seconds < 86400) return QStringLiteral("%1h ago").arg(seconds / 3600);
    if (seconds < 7 * 86400) return QStringLiteral("%1d ago").arg(seconds / 86400);
    return timestamp.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace corvanell
