#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The integrations feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The connected services, the mail accounts and the MCP server catalogue.
std::vector<RouteDefinition> integrationsRoutes();

} // namespace corvanell
