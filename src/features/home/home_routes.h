#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The home feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The home dashboard.
std::vector<RouteDefinition> homeRoutes();

} // namespace corvanell
