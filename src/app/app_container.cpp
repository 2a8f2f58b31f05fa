/*
 * Hands out one shared Container, held by a QPointer that clears itself when that container is
 * destroyed; the next call then uses one owned here.
 */
#include "app/app_container.h"

#include "core/di/container.h"

#include <QPointer>
#include <memory>

namespace corvanell {

namespace {
QPointer<Container> g_container;
std::unique_ptr<Container> g_fallback;
} // namespace

void setAppContainer(Container *container) { g_container = container; }

Container &appContainer() {
    if (g_container) return *g_container;
    if (!g_fallback) g_fallback = std::make_unique<Container>();
    g_container = g_fallback.get();
    return *g_container;
}

} // namespace corvanell
