#pragma once

#include "core/di/container.h"
#include "core/navigation/app_router.h"

namespace corvanell {

std::unique_ptr<AppRouter> makeAppRouter(Ref &ref);

// The one application router: built on first read from the session, the
// password-recovery flag and the onboarding preference, which it reads (never
// watches), so it is built once per container.
inline const Provider<AppRouter> routerProvider{"router", &makeAppRouter};

} // namespace corvanell
