/*
 * Builds two lists of one route each, tying a path and screen name to the QML file that shows it.
 */
#include "features/memory/memory_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> agentSelfNotesRoutes() {
    return {
        built(withParameter("/agents/:id/self-notes", "AgentSelfNotesScreen", "id", "agentId"),
              "features/memory/views/AgentSelfNotesScreen.qml"),
    };
}

std::vector<RouteDefinition> memoryRoutes() {
    return {
        built(plain("/memory", "MemoryScreen"), "features/memory/views/MemoryScreen.qml"),
    };
}

} // namespace corvanell
