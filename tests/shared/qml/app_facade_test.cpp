/*
 * Checks the object that QML uses to navigate and to ask about the window's chrome. Navigation
 * calls must reach the very router the container holds, so their effect is read from that router's
 * location, after its redirects. The container is disposed at the end of each test.
 */
#include "shared/qml/app_facade.h"
#include "core/auth/password_recovery_state.h"
#include "core/di/container.h"
#include "core/navigation/app_router.h"
#include "core/navigation/router_provider.h"

#include <gtest/gtest.h>

namespace app_facade_test {

using namespace corvanell;

TEST(AppFacade, ReachesTheApplicationContainersRouter) {
    Container container;
    auto app = std::make_unique<AppFacade>(container);
    auto &router = container.read(routerProvider);
    EXPECT_EQ(app->router(), &router);

    // Signed out: the sign-in screens stay, everything else leads to "/welcome".
    app->go("/login?signup=true");
    EXPECT_EQ(router.location(), "/login?signup=true");
    app->push("/reset-password");
    EXPECT_TRUE(app->canPop());
    // The pushed page is popped, which brings back the earlier location with its query intact.
    app->smartBack();
    EXPECT_EQ(router.location(), "/login?signup=true");
    EXPECT_FALSE(app->canPop());
    app->smartBack("/agents");  // nothing to pop: goes to the fallback, redirected
    EXPECT_EQ(router.location(), "/welcome");

    // With recovery active, even a tab leads to the reset page.
    container.read(passwordRecoveryActiveProvider).setActive(true);
    app->navigateToTab(0);
    EXPECT_EQ(router.location(), "/reset-password");
    container.dispose();
}

TEST(AppFacade, ChromeRulesForQml) {
    Container container;
    auto app = std::make_unique<AppFacade>(container);
    EXPECT_TRUE(app->isChromeSuppressed("/login"));
    // A longer name that merely starts with "/login" does not match.
    EXPECT_FALSE(app->isChromeSuppressed("/loginx"));
    EXPECT_EQ(app->activeTabIndex("/teams/map"), 2);
    EXPECT_EQ(app->activeTabIndex("/teams"), -1);
    EXPECT_EQ(app->barSize(600).value("barHeight").toInt(), 76);
    EXPECT_EQ(app->widthClass(599), 0);
    EXPECT_EQ(app->widthClass(1100), 2);
    EXPECT_TRUE(app->showsRail(1100));
    ASSERT_EQ(app->tabs().size(), 5);
    EXPECT_EQ(app->tabs().at(4).toMap().value("location").toString(), "/integrations");
    int requests = 0;
    // The handler runs inside openDrawer(), on the same thread, so the counter is ready for the
    // next line.
    QObject::connect(app.get(), &AppFacade::drawerRequested, [&] { ++requests; });
    app->openDrawer();
    EXPECT_EQ(requests, 1);
    container.dispose();
}

} // namespace app_facade_test
