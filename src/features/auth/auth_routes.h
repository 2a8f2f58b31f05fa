#pragma once

#include "core/navigation/route_definition.h"

#include <vector>

namespace corvanell {

// The auth feature's routes, put together with every other feature's in
// app/route_table_composition.cpp.

// The sign-in screens: welcome, sign-in or sign-up, the new password after a recovery link.
std::vector<RouteDefinition> authRoutes();

} // namespace corvanell
