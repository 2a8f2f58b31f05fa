#pragma once

#include "core/di/container.h"
#include "core/navigation/app_router.h"

#include <vector>

namespace corvanell {

// The application router over `routes`, built from the session, the
// password-recovery flag and the onboarding preference, which it reads (never
// watches).
std::unique_ptr<AppRouter> makeAppRouter(Ref &ref, std::vector<RouteDefinition> routes);

// The application's route table: every feature's routes (and the app's own
// screens still to come), in the order the router tries them. Put together
// by the app (app/route_table_composition.cpp).
std::vector<RouteDefinition> appRouteTable();

// The one application router, built once per container on first read over
// the route table the app puts together from every feature's routes; defined
// there (app/route_table_composition.cpp).
extern const Provider<AppRouter> routerProvider;

// After a user switch: a signed-in user who has not finished the first-run
// wizard on this device is taken there (the router decided where the sign-in
// led before the previous user's completion was wiped). Does nothing when the
// router was never built. Defined beside `routerProvider`.
void startFirstRunIfIncomplete(Container &container);

} // namespace corvanell
