#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The briefings feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The briefings, the inbox triage and the action items (tasks); no screen yet: each
// shows the "coming soon" page.
std::vector<RouteDefinition> briefingsRoutes();

} // namespace corvanell
