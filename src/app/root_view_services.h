#pragma once

namespace corvanell {

class Container;

// What the root view keeps alive from its first frame: the deep-link handler
// and the session bootstrap that scopes the device's data to the signed-in
// user. (The memory migration starts when start-up's own migrations have
// ended: it follows the agent list, which they rewrite.) Called wherever a
// container is handed to a QML engine that shows the app's screens.
void keepRootViewServices(Container &container);

} // namespace corvanell
