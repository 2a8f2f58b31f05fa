/*
 * Builds the one-entry route list that ties "/onboarding" to the wizard's QML screen.
 */
#include "features/onboarding/onboarding_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> onboardingRoutes() {
    return {
        built(plain("/onboarding", "OnboardingScreen"), "features/onboarding/views/OnboardingScreen.qml"),
    };
}

} // namespace corvanell
