/*
 * Tests the app router from the route table up to the instance the container provides. Most tests
 * use `Harness`, which puts a settable session, onboarding flag and recovery state behind the real
 * route table, then navigates and compares the location or page stack that results. A location
 * passes through the redirect rules before it opens a screen, and a change of session or recovery
 * state runs those rules again on the current location. The redirect limit is tested on small
 * routers with their own rules, and location parsing on its own.
 */
#include "core/navigation/router_provider.h"
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/di/container.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/smart_back.h"

#include <gtest/gtest.h>

namespace router_test {

using namespace corvanell;

namespace {

// A session whose sign-in state the test sets; every change notifies, as the
// hosted-backend session does for each new authentication state.
class TestSession : public RouterSession {
public:
    explicit TestSession(bool signedIn) : signedIn(signedIn) {}
    bool isAuthenticated() const override { return signedIn; }
    bool isPasswordRecoverySignIn() const override { return recoverySignIn; }
    // Both fields are set before the signal, because the router asks the session again while the
    // signal is being delivered. A recovery sign-in is kept only together with being signed in,
    // and calling this without the second argument clears it.
    void set(bool on, bool recovery = false) {
        signedIn = on;
        recoverySignIn = on && recovery;
        Q_EMIT authStateChanged();
    }
    bool signedIn;
    bool recoverySignIn = false;
};

struct Harness {
    // The session moves into the router, and the raw pointer is kept so that a test can still
    // change its state. The lambda reads `flag` through `this` at each call, so a test can change
    // the onboarding answer after the router is built; a harness must therefore stay at its
    // address.
    Harness(bool signedIn, std::optional<bool> onboarded) : flag(onboarded) {
        auto s = std::make_unique<TestSession>(signedIn);
        session = s.get();
        router = buildAppRouter(appRouteTable(), std::move(s), [this] { return flag; }, recovery);
    }
    // `flag` and `recovery` are declared before `router`, so they are destroyed after it and what
    // the router refers to outlives it.
    std::optional<bool> flag;
    PasswordRecoveryState recovery;
    TestSession *session = nullptr;
    std::unique_ptr<AppRouter> router;
};

// Lists the locations from the bottom page to the top one.
QStringList stackLocations(const AppRouter &r) {
    QStringList out;
    for (const auto &p : r.pages()) out << p.location;
    return out;
}

} // namespace

TEST(AppRoutes, TableHoldsFortyThreeFlatRoutesInOrder) {
    const auto routes = appRouteTable();
    ASSERT_EQ(routes.size(), 43u);
    EXPECT_EQ(routes.front().path, "/welcome");
    // These positions pin the order of the table, so inserting or moving a route before them fails
    // here.
    EXPECT_EQ(routes[6].path, "/agents/:id");
    EXPECT_EQ(routes[7].path, "/agents/:id/onboard");
    EXPECT_EQ(routes[24].path, "/teams/map");
    EXPECT_EQ(routes.back().path, "/admin/reports");
    // A set drops duplicates, so 43 entries in it mean that no path is listed twice.
    QSet<QString> paths;
    for (const auto &r : routes) paths.insert(r.path);
    EXPECT_EQ(paths.size(), 43);
}

TEST(AppRoutes, LocationsOpenTheirScreensWithArguments) {
    Harness h(true, true);
    struct Case {
        const char *location;
        const char *screen;
        QVariantMap arguments;
    };
    // Beyond the plain matches, the cases fix some edges. A trailing slash is ignored, "%20"
    // reaches the argument as a space, and paths are case-sensitive, so "/Home" is not found.
    // "/agents/onboard" has no route of its own and opens the detail screen with "onboard" as the
    // id. The not-found page receives the whole location, query included.
    const std::vector<Case> cases{
        {"/home", "HomeScreen", {}},
        {"/home/", "HomeScreen", {}},
        {"/agents", "AgentListScreen", {}},
        {"/agents/a-1", "AgentDetailScreen", {{"agentId", "a-1"}}},
        {"/agents/a-1/onboard", "AgentOnboardingScreen", {{"agentId", "a-1"}}},
        {"/agents/a-1/self-notes", "AgentSelfNotesScreen", {{"agentId", "a-1"}}},
        {"/agents/onboard", "AgentDetailScreen", {{"agentId", "onboard"}}},
        {"/chat/a%20b", "ChatScreen", {{"agentId", "a b"}}},
        {"/chat-search", "ChatSearchScreen", {}},
        {"/teams/map", "TeamCanvasScreen", {}},
        {"/teams", "TeamListScreen", {}},
        {"/teams/canvas", "HierarchyCanvasScreen", {}},
        {"/workflows/w1", "WorkflowBuilderScreen", {{"workflowId", "w1"}}},
        {"/skills/builder/s9", "SkillBuilderScreen", {{"skillId", "s9"}}},
        {"/templates", "AgentTemplateGalleryScreen", {}},
        {"/integrations/mcp", "McpCatalogueScreen", {}},
        {"/settings/shortcuts", "ShortcutsScreen", {}},
        {"/admin/api-tokens", "ApiTokensScreen", {}},
        {"/reset-password", "ResetPasswordScreen", {}},
        {"/agents/a-1/unknown", "NotFound", {{"location", "/agents/a-1/unknown"}}},
        {"/nowhere?x=1", "NotFound", {{"location", "/nowhere?x=1"}}},
        {"/Home", "NotFound", {{"location", "/Home"}}},
        {"/workflows/", "WorkflowListScreen", {}},
    };
    for (const auto &c : cases) {
        // One router serves all the cases, because `go` replaces the stack and leaves nothing of
        // the case before.
        h.router->go(QString::fromLatin1(c.location));
        EXPECT_EQ(h.router->current().screen, c.screen) << c.location;
        EXPECT_EQ(h.router->current().arguments, c.arguments) << c.location;
    }
}

TEST(AppRoutes, LoginOpensInSignUpModeOnlyForSignupTrue) {
    // Signed out, because a signed-in user would be redirected away from "/login".
    Harness h(false, std::nullopt);
    for (const auto &[location, signup] : std::vector<std::pair<QString, bool>>{
             {"/login?signup=true", true}, {"/login", false}, {"/login?signup=false", false},
             {"/login?signup=TRUE", false}, {"/login?other=1&signup=true", true}}) {
        // The value must be exactly "true": "TRUE" leaves the screen in sign-in mode, and other
        // parameters before it do not matter. The location keeps its query.
        h.router->go(location);
        EXPECT_EQ(h.router->location(), location);
        EXPECT_EQ(h.router->current().screen, "LoginScreen");
        EXPECT_EQ(h.router->current().arguments.value("signupMode").toBool(), signup) << location.toStdString();
    }
}

TEST(AppRouter, InitialLocationFollowsSessionAndOnboardingFlag) {
    EXPECT_EQ(Harness(false, std::nullopt).router->location(), "/welcome");
    EXPECT_EQ(Harness(false, true).router->location(), "/welcome");
    // At creation an unknown flag counts like false for a signed-in user; only a definite true
    // starts at "/home".
    EXPECT_EQ(Harness(true, std::nullopt).router->location(), "/onboarding");
    EXPECT_EQ(Harness(true, false).router->location(), "/onboarding");
    EXPECT_EQ(Harness(true, true).router->location(), "/home");
}

TEST(AppRouter, RedirectRulesDecideWhereEachLocationLands) {
    struct Case {
        bool signedIn;
        // The answer while the router is being built, which fixes the start location.
        std::optional<bool> flagAtStart;
        // The answer when the redirect rules run, which may differ from the first.
        std::optional<bool> flagNow;
        bool recovery;
        const char *location;
        const char *expected;
    };
    // Leaving "/login" while signed in depends on both flags. With true at the start and unknown
    // now, it leads to the start location "/home" and stays there. With true and then false, the
    // live answer sends it to "/onboarding". With false and then true, it goes to "/onboarding"
    // first, where the live true sends it on to "/home". Deep links such as "/agents/a1" are not
    // held back by an incomplete onboarding.
    const std::vector<Case> cases{
        // signed out
        {false, {}, {}, false, "/agents/a1", "/welcome"},
        {false, {}, {}, false, "/home", "/welcome"},
        {false, {}, {}, false, "/onboarding", "/welcome"},
        {false, {}, {}, false, "/unknown", "/welcome"},
        {false, {}, {}, false, "/login?signup=true", "/login?signup=true"},
        {false, {}, {}, false, "/reset-password", "/reset-password"},
        {false, {}, {}, false, "/welcome", "/welcome"},
        // signed in, onboarding not complete
        {true, false, false, false, "/welcome", "/onboarding"},
        {true, false, false, false, "/login", "/onboarding"},
        {true, false, false, false, "/login?signup=true", "/onboarding"},
        {true, false, false, false, "/onboarding", "/onboarding"},
        {true, false, false, false, "/agents/a1", "/agents/a1"},
        {true, false, false, false, "/home", "/home"},
        // complete at start, gone now (another user signed in after a switch)
        {true, true, false, false, "/login", "/onboarding"},
        {true, true, false, false, "/welcome", "/onboarding"},
        {true, true, {}, false, "/login", "/home"},  // the store is not open: nothing known
        {true, false, false, false, "/reset-password", "/reset-password"},
        // signed in, onboarding complete
        {true, true, true, false, "/onboarding", "/home"},
        {true, true, true, false, "/welcome", "/home"},
        {true, true, true, false, "/login", "/home"},
        {true, true, true, false, "/settings", "/settings"},
        // completed during this run: "/login" -> "/onboarding" -> "/home"
        {true, false, true, false, "/login", "/home"},
        {true, false, true, false, "/onboarding", "/home"},
        // password recovery wins over everything
        {true, true, true, true, "/home", "/reset-password"},
        {false, {}, {}, true, "/welcome", "/reset-password"},
        {true, false, false, true, "/onboarding", "/reset-password"},
        {true, true, true, true, "/reset-password", "/reset-password"},
    };
    for (const auto &c : cases) {
        // A new harness for each case, since the flag at creation cannot be changed on an existing
        // router.
        Harness h(c.signedIn, c.flagAtStart);
        // Has to come after construction; set earlier, it would become the value at the start as
        // well.
        h.flag = c.flagNow;
        h.recovery.setActive(c.recovery);
        h.router->go(QString::fromLatin1(c.location));
        EXPECT_EQ(h.router->location(), c.expected)
            << c.location << " signedIn=" << c.signedIn << " recovery=" << c.recovery;
    }
}

TEST(AppRouter, OnboardingFlagAtCreationStaysFixedWhileRuleFourReadsLive) {
    Harness h(true, std::nullopt);
    // The unknown flag at creation makes "/onboarding" the start location for the whole life of
    // this router.
    EXPECT_EQ(h.router->location(), "/onboarding");
    h.flag = true;  // the first-run wizard finished
    h.router->go("/welcome");
    EXPECT_EQ(h.router->location(), "/home");  // via "/onboarding"
    // The first step from "/welcome" still leads to "/onboarding", but with the live flag false
    // there is no second step to "/home".
    h.flag = false;
    h.router->go("/welcome");
    EXPECT_EQ(h.router->location(), "/onboarding");
}

TEST(AppRouter, AuthenticationChangeReevaluatesAtOnce) {
    Harness h(true, true);
    h.router->push("/agents/a1");
    h.router->push("/agents/a1/self-notes");
    ASSERT_EQ(h.router->pages().size(), 3u);
    // Connected after the pushes, so it counts only what the session change causes: three pages
    // must give way to one in a single notification.
    int changes = 0;
    QObject::connect(h.router.get(), &AppRouter::locationChanged, [&] { ++changes; });

    h.session->set(false);
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/welcome"});
    EXPECT_EQ(changes, 1);

    // Sign-in happens on "/login", which is closed to signed-in users, so the change of state
    // alone has to move the router on to "/home".
    h.router->go("/login?signup=true");
    h.session->set(true);  // signed in from the sign-up screen
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/home"});

    // A refresh that changes nothing keeps the stack and its pages.
    h.router->push("/settings");
    // An equal key afterwards shows that the same page was kept, not a new one opened at the same
    // location.
    const int key = h.router->current().key;
    Q_EMIT h.session->authStateChanged();  // token refreshed
    EXPECT_EQ(stackLocations(*h.router), (QStringList{"/home", "/settings"}));
    EXPECT_EQ(h.router->current().key, key);
}

// A verified recovery link signs the user in first and turns the flag on
// after: the router follows both.
TEST(AppRouter, RecoveryFlagReevaluatesInTheLinksOrder) {
    Harness h(false, false);
    EXPECT_EQ(h.router->location(), "/welcome");
    // A plain sign-in, without the recovery mark, first goes to "/onboarding" because the flag is
    // false. The recovery state then overrides that.
    h.session->set(true);
    EXPECT_EQ(h.router->location(), "/onboarding");
    h.recovery.setActive(true);
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/reset-password"});
    h.router->go("/home");
    EXPECT_EQ(h.router->location(), "/reset-password");

    // Saving ends the mode; the screen then goes home itself.
    h.recovery.setActive(false);
    // Turning the mode off re-evaluates too, but "/reset-password" is open to a signed-in user, so
    // nothing moves until the screen navigates.
    EXPECT_EQ(h.router->location(), "/reset-password");
    h.router->go("/home");
    EXPECT_EQ(h.router->location(), "/home");

    // The recovery sign-in itself leads to the reset screen, before the flag
    // is on, without passing any other screen; it holds until the next
    // authentication state.
    Harness r(false, false);
    QStringList visited;
    // Records each location passed on the way, so a brief stop at "/onboarding" would show up,
    // which checking only the final location would miss.
    QObject::connect(r.router.get(), &AppRouter::locationChanged, [&] { visited << r.router->location(); });
    r.session->set(true, true);
    // Redirected back to the page already shown, so neither this nor the recovery flag below adds
    // an entry to `visited`.
    r.router->go("/home");
    r.recovery.setActive(true);
    EXPECT_EQ(visited, QStringList{"/reset-password"});
    // Without the second argument `set` clears the recovery sign-in. Both this mark and the
    // recovery state must be off before "/home" opens.
    r.session->set(true);  // the new password saved
    r.recovery.setActive(false);
    r.router->go("/home");
    EXPECT_EQ(r.router->location(), "/home");
}

TEST(AppRouter, PushPopAndSmartBack) {
    Harness h(true, true);
    EXPECT_FALSE(h.router->canPop());
    h.router->pop();  // nothing to pop
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/home"});

    h.router->push("/agents/a1");
    EXPECT_TRUE(h.router->canPop());
    // With a page underneath, `smartBack` pops and ignores the fallback, so the result is "/home"
    // and not "/agents".
    smartBack(*h.router, "/agents");
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/home"});

    // `go` leaves a single page, so there is nothing to pop and `smartBack` goes to the fallback
    // instead.
    h.router->go("/agents/a1");
    smartBack(*h.router, "/agents");
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/agents"});

    h.router->go("/settings/permissions");
    // Without a fallback argument it goes to "/home".
    smartBack(*h.router);
    EXPECT_EQ(stackLocations(*h.router), QStringList{"/home"});

    // A push is redirected like any navigation.
    h.router->push("/welcome");
    EXPECT_EQ(stackLocations(*h.router), (QStringList{"/home", "/home"}));
    EXPECT_NE(h.router->pages()[0].key, h.router->pages()[1].key);
}

TEST(AppRouter, RedirectLimitEndsOnTheErrorPage) {
    // "/r<n>" redirects to "/r<n+1>" up to "/r<stop>".
    auto chain = [](int stop) {
        return [stop](const RouteState &s) -> std::optional<QString> {
            if (!s.matchedLocation.startsWith("/r")) return std::nullopt;
            // Skips the two characters "/r" to read the number, so "/r3" gives 3 and redirects to
            // "/r4".
            const int n = s.matchedLocation.mid(2).toInt();
            if (n >= stop) return std::nullopt;
            return QStringLiteral("/r%1").arg(n + 1);
        };
    };
    std::vector<RouteDefinition> routes{{"/r:n", "Never", {}}, {"/r5", "Five", {}}, {"/r6", "Six", {}},
                                        {"/a", "A", {}}, {"/b", "B", {}}};
    // The last value is the redirect limit. "/r0" reaches "/r5" in five steps, which is still
    // allowed; the next router needs a sixth and ends on the error page, which keeps the location
    // first asked for.
    AppRouter five({routes, chain(5), "/r0", 5});
    EXPECT_EQ(five.current().screen, "Five");  // exactly five redirects
    AppRouter six({routes, chain(6), "/r0", 5});
    EXPECT_EQ(six.current().screen, AppRouter::errorScreen);
    EXPECT_EQ(six.location(), "/r0");
    EXPECT_TRUE(six.current().arguments.value("message").toString().startsWith("Too many redirects"));

    // "/a" leads to "/b" and back to "/a", a location already visited. That is reported as a loop
    // after two redirects, before the limit of five is reached, hence the different message.
    AppRouter loop({routes,
                    [](const RouteState &s) -> std::optional<QString> {
                        return s.matchedLocation == "/a" ? QStringLiteral("/b") : QStringLiteral("/a");
                    },
                    "/a", 5});
    EXPECT_EQ(loop.current().screen, AppRouter::errorScreen);
    EXPECT_TRUE(loop.current().arguments.value("message").toString().startsWith("Redirect loop"));
}

TEST(RouterProvider, BuiltOnceFromTheRealSessionAndFollowsItsStates) {
    Container container;
    auto &router = container.read(routerProvider);
    // Equal addresses show that the second read returns the same router and does not build
    // another.
    EXPECT_EQ(&router, &container.read(routerProvider));
    EXPECT_EQ(router.location(), "/welcome");  // nobody is signed in
    router.go("/agents/a1");
    EXPECT_EQ(router.location(), "/welcome");

    // Nothing navigates here: the router listens to the recovery state held by the same container
    // and moves by itself.
    container.read(passwordRecoveryActiveProvider).setActive(true);
    EXPECT_EQ(router.location(), "/reset-password");
    auto &recovery = container.read(passwordRecoveryActiveProvider);
    recovery.setActive(false);
    router.go("/agents/a1");
    EXPECT_EQ(router.location(), "/welcome");
    // A new authentication state alone re-evaluates too.
    recovery.blockSignals(true);
    recovery.setActive(true);
    recovery.blockSignals(false);
    EXPECT_EQ(router.location(), "/welcome");
    Q_EMIT container.read(supabaseAuthProvider).authStateChanged(AuthState{AuthChangeEvent::passwordRecovery, {}});
    EXPECT_EQ(router.location(), "/reset-password");
    container.dispose();
}

TEST(ParseLocation, CanonicalPathIsStableWhenParsedAgain) {
    // Removing one ending can expose another: without its last slash "/home/ /" ends in a space,
    // and without that space it ends in a slash again. Trimming only once would give a path that
    // changes at the next parse.
    const QStringList odd{"/home /", "/home/ /", " /home/ ", "/home\t/", "/home/ / ?x=1", "home /", "  ",
                          "/ ", "/agents/a-1 / /", "/home//", "/home/ #frag", "/home /?a=b c", "/login?signup=true \r\n#x"};
    for (const QString &raw : odd) {
        const ParsedLocation once = parseLocation(raw);
        const ParsedLocation twice = parseLocation(once.text());
        EXPECT_EQ(twice.path, once.path) << raw.toStdString();
        EXPECT_EQ(twice.text(), once.text()) << raw.toStdString();
        // The size check exempts the root, which is a slash itself, and keeps `back()` away from
        // an empty path.
        EXPECT_FALSE(once.path.size() > 1 && (once.path.endsWith(u'/') || once.path.back().isSpace()))
            << raw.toStdString();
    }
    EXPECT_EQ(parseLocation(QStringLiteral("/home /")).path, QStringLiteral("/home"));
}

TEST(AppRouter, SpaceBeforeTrailingSlashOpensTheSameScreenEveryTime) {
    Harness h(true, true);
    h.router->go(QStringLiteral("/home /"));
    EXPECT_EQ(h.router->current().screen, QStringLiteral("HomeScreen"));
    EXPECT_EQ(h.router->location(), QStringLiteral("/home"));
    // A refresh evaluates the current location again, so the location kept by the router must lead
    // to the same screen as the one first typed.
    h.router->refresh();
    EXPECT_EQ(h.router->current().screen, QStringLiteral("HomeScreen"));
    EXPECT_EQ(h.router->location(), QStringLiteral("/home"));
}

} // namespace router_test
