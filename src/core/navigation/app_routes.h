#pragma once

#include "core/navigation/app_router.h"
#include "core/navigation/router_session.h"

#include <memory>

namespace corvanell {

class PasswordRecoveryState;

// The application router's rules: where sign-in, first run and password
// recovery lead, and where the app opens. The routes themselves are the
// features' own, put together by the app (app/route_table_composition.cpp);
// these rules name the sign-in and first-run screens' paths ("/welcome",
// "/login", "/reset-password", "/onboarding", "/home").

// Reads the preference "onboarding_complete" (absent: nothing).
using OnboardingFlagReader = std::function<std::optional<bool>()>;

// What the sign-in redirect reads.
struct AppRedirectInputs {
    std::function<bool()> isSignedIn;         // read live
    std::function<bool()> recoveryActive;     // read live
    std::function<bool()> onboardingComplete; // read live
    bool onboardingCompleteAtStart = false;   // fixed when the router is built
    // Read live: the preferences store is open and holds no completion (a
    // new user, or another user's after a switch wiped the previous one's).
    std::function<bool()> onboardingKnownIncomplete;
};

// The sign-in redirect, rules in order; the first that applies decides.
AppRouter::Redirect appRedirect(AppRedirectInputs inputs);

// "/welcome" when nobody is signed in, else "/home" or "/onboarding".
QString appInitialLocation(bool signedIn, bool onboardingComplete);

// Builds the application router over `routes`, tried in order. The router
// owns the session (its refresh trigger): every authentication change, and
// every change of the recovery flag, re-evaluates the redirect at once.
std::unique_ptr<AppRouter> buildAppRouter(std::vector<RouteDefinition> routes, std::unique_ptr<RouterSession> session,
                                          OnboardingFlagReader onboardingFlag, PasswordRecoveryState &recovery);

} // namespace corvanell
