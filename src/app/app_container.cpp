#include "app/app_container.h"

namespace corvanell {

namespace {
Container *g_container = nullptr;
}

void setAppContainer(Container *container) { g_container = container; }
Container *appContainer() { return g_container; }

} // namespace corvanell
