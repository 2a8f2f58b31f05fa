#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The analytics feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The usage analytics.
std::vector<RouteDefinition> analyticsRoutes();

} // namespace corvanell
