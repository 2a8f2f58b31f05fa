#pragma once

namespace corvanell {

class Container;

// The application's one container, as views and view models created by QML
// find it. Start-up (or a test) sets it before the first view loads; when
// nobody has, a container owned here is made on first use.
void setAppContainer(Container *container);
Container &appContainer();

} // namespace corvanell
