/*
 * Lists the briefings routes, three fixed paths without parameters, each with its screen name.
 */
#include "features/briefings/briefings_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> briefingsRoutes() {
    return {
        plain("/briefings", "BriefingsScreen"),
        plain("/triage", "InboxTriageScreen"),
        plain("/tasks", "TasksScreen"),
    };
}

} // namespace corvanell
