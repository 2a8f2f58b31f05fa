#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The permissions feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The agents' permissions, under the settings.
std::vector<RouteDefinition> permissionsRoutes();

} // namespace corvanell
