#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace corvanell {

// What the redirect and the page builders see of a location: the path that
// matched (no query), the path parameters and the query parameters.
struct RouteState {
    QString matchedLocation;
    QHash<QString, QString> pathParameters;
    QHash<QString, QString> queryParameters;
};

// One route of the flat table: a path pattern ("/agents/:id") and the screen
// it shows. `arguments` turns the route state into the screen's properties.
// `component` is the screen's QML file inside the module Corvanell
// ("features/<f>/views/<Name>Screen.qml"); empty while the screen is not
// built (the placeholder page shows it).
struct RouteDefinition {
    QString path;
    QString screen;
    std::function<QVariantMap(const RouteState &)> arguments;
    QString component;
};

// A location split into its parts. The path is canonical: it starts with
// "/" and ends in neither "/" nor white space (except the root itself);
// parsing `text()` again gives the same location.
struct ParsedLocation {
    QString path;
    QHash<QString, QString> query;
    QString text() const;  // path plus the query, as navigated to
    QString queryText;     // the query as given, without "?"
};

ParsedLocation parseLocation(const QString &location);

struct RouteMatch {
    int index = -1;  // position in the table
    QHash<QString, QString> pathParameters;
};

// The first route whose pattern matches the whole path. A ":name" segment
// matches exactly one non-empty segment; its value is percent-decoded.
std::optional<RouteMatch> matchRoute(const std::vector<RouteDefinition> &routes, const QString &path);

} // namespace corvanell
