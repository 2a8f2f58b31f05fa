#pragma once

#include "core/navigation/route_definition.h"

namespace corvanell {

// The small builders every feature declares its routes with
// (features/<f>/<f>_routes.cpp), one line a route:
//   built(plain("/path", "NameScreen"), "features/<f>/views/NameScreen.qml")
//   built(withParameter("/path/:id", "NameScreen", "id", "nameId"), "features/<f>/views/NameScreen.qml")
// A route without a file shows the shared "coming soon" page under its
// screen's title until its screen is built.

// A screen that takes no arguments.
RouteDefinition plain(const char *path, const char *screen);

// A screen that takes one path parameter as the property `property`.
RouteDefinition withParameter(const char *path, const char *screen, const char *parameter, const char *property);

// A route whose screen exists: `file` is its QML file in the module.
RouteDefinition built(RouteDefinition route, const char *file);

} // namespace corvanell
