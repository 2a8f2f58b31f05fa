/*
 * Supplies the single /home route, tying its path to its QML view.
 */
#include "features/home/home_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> homeRoutes() {
    return {
        built(plain("/home", "HomeScreen"), "features/home/views/HomeScreen.qml"),
    };
}

} // namespace corvanell
