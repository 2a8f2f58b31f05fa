#pragma once

namespace corvanell {

class Container;

// The application's one container, set by start-up before QML is loaded;
// QML reaches it only through the App facade.
void setAppContainer(Container *container);
Container *appContainer();

} // namespace corvanell
