#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The agents feature's routes, in groups: the app puts other routes between
// them (app/route_table_composition.cpp), among them the roster and an
// agent's detail, which are the app's own pages.

// An agent's onboarding.
std::vector<RouteDefinition> agentOnboardingRoutes();

// The template gallery.
std::vector<RouteDefinition> agentTemplateRoutes();

} // namespace corvanell
