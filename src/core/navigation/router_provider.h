#pragma once

#include "core/di/container.h"
#include "core/navigation/app_router.h"

namespace corvanell {

std::unique_ptr<AppRouter> makeAppRouter(Ref &ref);

// The one application router: built on first read from the session, the
// password-recovery flag and the onboarding preference, which it reads (never
// watches), so it is built once per container.
inline const Provider<AppRouter> routerProvider{"router", &makeAppRouter};

// After a user switch: a signed-in user who has not finished the first-run
// wizard on this device is taken there (the router decided where the sign-in
// led before the previous user's completion was wiped). Does nothing when the
// router was never built.
void startFirstRunIfIncomplete(Container &container);

} // namespace corvanell
