/*
 * Lists the three screens of the integrations feature, pairing a path and a screen name with the
 * QML file for each; the list is built anew on every call.
 */
#include "features/integrations/integrations_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> integrationsRoutes() {
    return {
        built(plain("/integrations", "IntegrationsScreen"), "features/integrations/views/IntegrationsScreen.qml"),
        built(plain("/integrations/imap", "ImapAccountsScreen"), "features/integrations/views/ImapAccountsScreen.qml"),
        built(plain("/integrations/mcp", "McpCatalogueScreen"), "features/integrations/views/McpCatalogueScreen.qml"),
    };
}

} // namespace corvanell
