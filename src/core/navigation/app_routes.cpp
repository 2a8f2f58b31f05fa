#include "core/navigation/app_routes.h"

#include "core/auth/password_recovery_state.h"

namespace corvanell {

namespace {

const QString kWelcome = QStringLiteral("/welcome");
const QString kLogin = QStringLiteral("/login");
const QString kResetPassword = QStringLiteral("/reset-password");
const QString kOnboarding = QStringLiteral("/onboarding");
const QString kHome = QStringLiteral("/home");

} // namespace

AppRouter::Redirect appRedirect(AppRedirectInputs in) {
    return [in = std::move(in)](const RouteState &state) -> std::optional<QString> {
        const QString &at = state.matchedLocation;
        if (in.recoveryActive && in.recoveryActive() && at != kResetPassword) return kResetPassword;
        const bool signedIn = in.isSignedIn && in.isSignedIn();
        if (!signedIn && at != kWelcome && at != kLogin && at != kResetPassword) return kWelcome;
        const bool knownIncomplete = in.onboardingKnownIncomplete && in.onboardingKnownIncomplete();
        if (signedIn && (at == kWelcome || at == kLogin))
            return in.onboardingCompleteAtStart && !knownIncomplete ? kHome : kOnboarding;
        if (at == kOnboarding && in.onboardingComplete && in.onboardingComplete()) return kHome;
        return std::nullopt;
    };
}

QString appInitialLocation(bool signedIn, bool onboardingComplete) {
    if (!signedIn) return kWelcome;
    return onboardingComplete ? kHome : kOnboarding;
}

std::unique_ptr<AppRouter> buildAppRouter(std::vector<RouteDefinition> routes, std::unique_ptr<RouterSession> session,
                                          OnboardingFlagReader onboardingFlag, PasswordRecoveryState &recovery) {
    auto readFlag = [onboardingFlag] { return onboardingFlag ? onboardingFlag().value_or(false) : false; };
    const bool atStart = readFlag();
    RouterSession *s = session.get();
    // Recovery holds from the recovery sign-in itself: the handler turns the
    // flag on only once the verification returns, after the sign-in was
    // announced, and no other screen should show in between.
    auto knownIncomplete = [onboardingFlag] {
        const std::optional<bool> flag = onboardingFlag ? onboardingFlag() : std::nullopt;
        return flag.has_value() && !*flag;
    };
    AppRedirectInputs inputs{[s] { return s->isAuthenticated(); },
                             [&recovery, s] { return recovery.active() || s->isPasswordRecoverySignIn(); }, readFlag,
                             atStart, knownIncomplete};
    auto router = std::make_unique<AppRouter>(AppRouter::Options{std::move(routes), appRedirect(std::move(inputs)),
                                                                 appInitialLocation(s->isAuthenticated(), atStart), 5});
    session->setParent(router.get());
    QObject::connect(s, &RouterSession::authStateChanged, router.get(), &AppRouter::refresh);
    // A verified recovery link announces the sign-in before it turns the
    // recovery mode on; following the flag too brings the user to the reset
    // screen whichever comes first.
    QObject::connect(&recovery, &PasswordRecoveryState::activeChanged, router.get(), &AppRouter::refresh);
    session.release();
    return router;
}

} // namespace corvanell
