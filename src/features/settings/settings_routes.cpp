/*
 * Builds the settings feature's two route groups, each a one-element list that ties a path and
 * screen name to its QML file.
 */
#include "features/settings/settings_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> settingsRoutes() {
    return {
        built(plain("/settings", "SettingsScreen"), "features/settings/views/SettingsScreen.qml"),
    };
}

std::vector<RouteDefinition> shortcutsRoutes() {
    return {
        built(plain("/settings/shortcuts", "ShortcutsScreen"), "features/settings/views/ShortcutsScreen.qml"),
    };
}

} // namespace corvanell
