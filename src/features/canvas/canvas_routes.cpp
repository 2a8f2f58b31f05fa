/*
 * Lists the single canvas route, which `built` ties to its screen's QML file.
 */
#include "features/canvas/canvas_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> canvasRoutes() {
    return {
        built(plain("/canvas", "CanvasScreen"), "features/canvas/views/CanvasScreen.qml"),
    };
}

} // namespace corvanell
