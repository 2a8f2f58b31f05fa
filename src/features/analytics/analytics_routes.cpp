/*
 * Builds the one-entry route list that ties the /analytics path to its QML screen.
 */
#include "features/analytics/analytics_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> analyticsRoutes() {
    return {
        built(plain("/analytics", "AnalyticsScreen"), "features/analytics/views/AnalyticsScreen.qml"),
    };
}

} // namespace corvanell
