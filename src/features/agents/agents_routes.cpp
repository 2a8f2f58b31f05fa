/*
 * Builds the agents feature's route lists, tying each path and screen name to its QML view; the
 * onboarding path carries an id, paired with the name agentId.
 */
#include "features/agents/agents_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> agentOnboardingRoutes() {
    return {
        built(withParameter("/agents/:id/onboard", "AgentOnboardingScreen", "id", "agentId"),
              "features/agents/views/AgentOnboardingScreen.qml"),
    };
}

std::vector<RouteDefinition> agentTemplateRoutes() {
    return {
        built(plain("/templates", "AgentTemplateGalleryScreen"),
              "features/agents/views/AgentTemplateGalleryScreen.qml"),
    };
}

} // namespace corvanell
