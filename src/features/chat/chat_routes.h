#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The chat feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// A conversation with one agent, and the search over every conversation.
std::vector<RouteDefinition> chatRoutes();

} // namespace corvanell
