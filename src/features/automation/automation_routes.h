#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The automation feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The schedules, the workflows and one workflow's builder; no screen yet.
std::vector<RouteDefinition> automationRoutes();

} // namespace corvanell
