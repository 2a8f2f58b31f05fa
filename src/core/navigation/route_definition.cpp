/*
 * Splits a location into a canonical path and its query, and finds the route for a path.
 * matchRoute() compares segment by segment and relies on the canonical form, since a trailing
 * slash would count as an extra empty segment.
 */
#include "core/navigation/route_definition.h"

#include <QUrl>
#include <QUrlQuery>

namespace corvanell {

QString ParsedLocation::text() const {
    return queryText.isEmpty() ? path : path + QLatin1Char('?') + queryText;
}

ParsedLocation parseLocation(const QString &location) {
    ParsedLocation out;
    QString rest = location.trimmed();
    // The fragment goes first, so a "?" inside it starts no query: "/a#x?y=1" becomes "/a".
    if (const int hash = rest.indexOf(QLatin1Char('#')); hash >= 0) rest = rest.left(hash).trimmed();
    QString path = rest;
    if (const int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        path = rest.left(q);
        out.queryText = rest.mid(q + 1);
        const QUrlQuery query(out.queryText);
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            // The first of several equal keys wins: "a=1&a=2" gives 1, while queryText keeps both.
            if (!out.query.contains(key)) out.query.insert(key, value);
        }
    }
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    // Trailing slashes and white space go together ("/home /" is "/home"),
    // so parsing the result again gives the same path.
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.back().isSpace())) path.chop(1);
    out.path = path;
    return out;
}

std::optional<RouteMatch> matchRoute(const std::vector<RouteDefinition> &routes, const QString &path) {
    // The leading slash yields an empty first part, which mid(1) drops. Inner empty parts stay, so
    // "/agents//x" has three segments.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::KeepEmptyParts).mid(1);
    for (int i = 0; i < int(routes.size()); ++i) {
        const QStringList pattern = routes[size_t(i)].path.split(QLatin1Char('/'), Qt::KeepEmptyParts).mid(1);
        if (pattern.size() != segments.size()) continue;
        RouteMatch match{i, {}};
        bool ok = true;
        for (int s = 0; s < pattern.size() && ok; ++s) {
            const QString &p = pattern[s];
            const QString &seg = segments[s];
            if (p.startsWith(QLatin1Char(':'))) {
                // Decoding happens after the split, so "a%2Fb" stays one segment and arrives as
                // "a/b".
                if (seg.isEmpty()) ok = false;
                else match.pathParameters.insert(p.mid(1), QUrl::fromPercentEncoding(seg.toUtf8()));
            } else if (p != seg) {
                ok = false;
            }
        }
        // Table order decides: "/agents/new" must stand before "/agents/:id" to be reached.
        if (ok) return match;
    }
    return std::nullopt;
}

} // namespace corvanell
