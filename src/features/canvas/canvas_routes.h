#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The canvas feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The canvas.
std::vector<RouteDefinition> canvasRoutes();

} // namespace corvanell
