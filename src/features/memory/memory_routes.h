#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The memory feature's routes, in groups: the app puts other features' routes
// between them (app/route_table_composition.cpp).

// An agent's own notes (below the agent's detail).
std::vector<RouteDefinition> agentSelfNotesRoutes();

// The memory screen.
std::vector<RouteDefinition> memoryRoutes();

} // namespace corvanell
