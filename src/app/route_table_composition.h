#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The application's route table: every feature's routes (and the app's own
// screens still to come), in the order the router tries them.
std::vector<RouteDefinition> appRouteTable();

} // namespace corvanell
