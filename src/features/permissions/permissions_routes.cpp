/*
 * Builds the permissions feature's route list, pairing one settings path with its QML screen.
 */
#include "features/permissions/permissions_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> permissionsRoutes() {
    return {
        built(plain("/settings/permissions", "PermissionsScreen"), "features/permissions/views/PermissionsScreen.qml"),
    };
}

} // namespace corvanell
