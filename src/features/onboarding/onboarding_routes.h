#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The onboarding feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The first-run wizard.
std::vector<RouteDefinition> onboardingRoutes();

} // namespace corvanell
