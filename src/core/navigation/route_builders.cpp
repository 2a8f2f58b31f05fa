/*
 * Builds route table entries from string literals; built() wraps the result of the other two to
 * add the QML file that replaces the placeholder page.
 */
#include "core/navigation/route_builders.h"

namespace corvanell {

RouteDefinition plain(const char *path, const char *screen) {
    return {QString::fromLatin1(path), QString::fromLatin1(screen), {}};
}

RouteDefinition withParameter(const char *path, const char *screen, const char *parameter, const char *property) {
    const QString param = QString::fromLatin1(parameter);
    const QString prop = QString::fromLatin1(property);
    // Captures QString copies, so the function does not depend on the caller's pointers. A
    // parameter missing from the path pattern gives an empty string.
    return {QString::fromLatin1(path), QString::fromLatin1(screen), [param, prop](const RouteState &state) {
                return QVariantMap{{prop, state.pathParameters.value(param)}};
            }};
}

RouteDefinition built(RouteDefinition route, const char *file) {
    route.component = QString::fromLatin1(file);
    return route;
}

} // namespace corvanell
