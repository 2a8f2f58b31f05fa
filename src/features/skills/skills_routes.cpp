/*
 * Builds the route lists for the skills screens, pairing each path with its QML file. The builder
 * route takes the skill's id from its path.
 */
#include "features/skills/skills_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> skillMarketplaceRoutes() {
    return {
        built(plain("/skills", "SkillMarketplaceScreen"), "features/skills/views/SkillMarketplaceScreen.qml"),
    };
}

std::vector<RouteDefinition> skillBuilderRoutes() {
    return {
        built(withParameter("/skills/builder/:skillId", "SkillBuilderScreen", "skillId", "skillId"),
              "features/skills/views/SkillBuilderScreen.qml"),
    };
}

} // namespace corvanell
