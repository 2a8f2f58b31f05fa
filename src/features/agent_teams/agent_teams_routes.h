#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The agent teams feature's routes, in groups: the app puts other features' routes
// between them (app/route_table_composition.cpp).

// The organisation's hierarchy, as settings and as a canvas; no screen yet.
std::vector<RouteDefinition> hierarchyRoutes();

// The teams, as a list and as a map; no screen yet.
std::vector<RouteDefinition> teamsRoutes();

} // namespace corvanell
