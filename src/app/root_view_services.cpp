/*
 * Reads two providers purely for the effect of reading them, deep links before session bootstrap,
 * discarding both results.
 */
#include "app/root_view_services.h"

#include "core/auth/deep_link_handler.h"
#include "core/di/container.h"
#include "features/session/services/session_bootstrap.h"

namespace corvanell {

void keepRootViewServices(Container &container) {
    container.read(deepLinkHandlerProvider);
    container.read(sessionBootstrapProvider);
}

} // namespace corvanell
