/*
 * Pairs paths with screen names through plain(), returning a new list in the written order at each
 * call.
 */
#include "features/agent_teams/agent_teams_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

// Holds "/teams/canvas" too, despite its "/teams" prefix.
std::vector<RouteDefinition> hierarchyRoutes() {
    return {
        plain("/settings/hierarchy", "HierarchyScreen"),
        plain("/teams/canvas", "HierarchyCanvasScreen"),
    };
}

std::vector<RouteDefinition> teamsRoutes() {
    return {
        plain("/teams", "TeamListScreen"),
        plain("/teams/map", "TeamCanvasScreen"),
    };
}

} // namespace corvanell
