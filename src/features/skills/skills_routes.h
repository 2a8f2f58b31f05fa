#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The skills feature's routes, in groups: the app puts other features' routes
// between them (app/route_table_composition.cpp).

// The skill marketplace.
std::vector<RouteDefinition> skillMarketplaceRoutes();

// One skill's builder.
std::vector<RouteDefinition> skillBuilderRoutes();

} // namespace corvanell
