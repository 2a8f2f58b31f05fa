/*
 * Checks the bottom bar's rules, first with plain values and then through a real router. The tab
 * table, suppressed paths, active index and size presets are static lookups that need no set-up.
 * The last test builds the full route table behind a signed-in, onboarded session, so no redirect
 * disturbs the locations that `navigate` produces.
 */
#include "core/navigation/router_provider.h"
#include "core/auth/password_recovery_state.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/persistent_bottom_bar.h"

#include <gtest/gtest.h>

namespace bottom_bar_test {

using namespace corvanell;

namespace {
class SignedIn : public RouterSession {
public:
    bool isAuthenticated() const override { return true; }
};
} // namespace

TEST(BottomBar, TabsInOrder) {
    const auto &tabs = BottomBar::tabs();
    const QStringList labels{tabs[0].label, tabs[1].label, tabs[2].label, tabs[3].label, tabs[4].label};
    const QStringList locations{tabs[0].location, tabs[1].location, tabs[2].location, tabs[3].location,
                                tabs[4].location};
    EXPECT_EQ(labels, (QStringList{"Today", "Agents", "Teams", "Auto", "Apps"}));
    EXPECT_EQ(locations, (QStringList{"/home", "/agents", "/teams/map", "/automation", "/integrations"}));
    EXPECT_EQ(tabs[2].icon, "users");
}

TEST(BottomBar, SuppressedOnSignInAndFirstRunPaths) {
    // A suppressed path covers itself and what lies below it, matched by whole segments from the
    // start: "/login/x" counts, while "/login-help" and "/agents/welcome" do not.
    for (const char *p : {"/welcome", "/login", "/reset-password", "/onboarding", "/login/x", "/onboarding/step/2"})
        EXPECT_TRUE(BottomBar::isSuppressed(p)) << p;
    for (const char *p : {"/", "/home", "/welcomeback", "/login-help", "/onboardingx", "/agents/welcome"})
        EXPECT_FALSE(BottomBar::isSuppressed(p)) << p;
}

TEST(BottomBar, ActiveIndexOnlyForExactTabLocations) {
    // `{}` is an empty optional, which must stay distinct from index 0, the first tab.
    const std::vector<std::pair<QString, std::optional<int>>> cases{
        {"/home", 0},          {"/agents", 1},       {"/teams/map", 2},       {"/automation", 3},
        {"/integrations", 4},  {"/agents/a1", {}},   {"/teams", {}},          {"/integrations/mcp", {}},
        {"/", {}},             {"/home/x", {}},
    };
    for (const auto &[path, index] : cases) EXPECT_EQ(BottomBar::activeIndex(path), index) << path.toStdString();
}

TEST(BottomBar, SizePresetsByWidthClass) {
    // The presets change at 600 and 1100. 599.9 still gives 64, so the width is compared as it is,
    // not rounded up to 600 first.
    EXPECT_EQ(BottomBar::sizeFor(599.9).barHeight, 64);
    EXPECT_EQ(BottomBar::sizeFor(600).barHeight, 76);
    EXPECT_EQ(BottomBar::sizeFor(1099).pillWidth, 48);
    EXPECT_EQ(BottomBar::sizeFor(1100).barHeight, 84);
    EXPECT_EQ(BottomBar::sizeFor(1100).iconSize, 22);
    EXPECT_EQ(BottomBar::sizeFor(320).labelSize, 10);
    EXPECT_FALSE(BottomBar::showsRail(1099.5));
    EXPECT_TRUE(BottomBar::showsRail(1100));
}

TEST(BottomBar, TapReplacesTheStackEvenOnTheActiveTab) {
    PasswordRecoveryState recovery;
    auto router = buildAppRouter(appRouteTable(), std::make_unique<SignedIn>(), [] { return std::optional<bool>(true); },
                                 recovery);
    router->push("/agents/a1");
    BottomBar::navigate(*router, 2);
    ASSERT_EQ(router->pages().size(), 1u);
    EXPECT_EQ(router->location(), "/teams/map");
    // The location is the same after a second tap, so only the page key can show that the page was
    // replaced.
    const int key = router->current().key;
    BottomBar::navigate(*router, 2);
    EXPECT_EQ(router->pages().size(), 1u);
    EXPECT_NE(router->current().key, key);  // a fresh page
    // 5 and -1 lie just outside the five tabs and must leave the router where it is.
    BottomBar::navigate(*router, 5);
    BottomBar::navigate(*router, -1);
    EXPECT_EQ(router->location(), "/teams/map");
}

} // namespace bottom_bar_test
