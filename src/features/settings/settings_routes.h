#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The settings feature's routes, in groups: the app puts other features' routes
// between them (app/route_table_composition.cpp).

// The settings screen.
std::vector<RouteDefinition> settingsRoutes();

// The keyboard shortcuts.
std::vector<RouteDefinition> shortcutsRoutes();

} // namespace corvanell
