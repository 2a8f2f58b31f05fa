/*
 * Checks that keepRootViewServices() by itself creates both services in a container that had
 * neither.
 */
#include "app/root_view_services.h"
#include "core/auth/deep_link_handler.h"
#include "core/di/container.h"
#include "features/session/services/session_bootstrap.h"

#include <gtest/gtest.h>

namespace root_view_services_test {

using namespace corvanell;

TEST(RootViewServices, TheRootViewKeepsTheDeepLinkHandlerAndTheSessionBootstrapAlive) {
    Container container;
    // exists() is used rather than read(), which would create the service and spoil the check.
    EXPECT_FALSE(container.exists(deepLinkHandlerProvider));
    EXPECT_FALSE(container.exists(sessionBootstrapProvider));
    keepRootViewServices(container);
    EXPECT_TRUE(container.exists(deepLinkHandlerProvider));
    EXPECT_TRUE(container.exists(sessionBootstrapProvider));
    container.dispose();
}

} // namespace root_view_services_test
