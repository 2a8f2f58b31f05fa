/*
 * Builds the table that ties the auth paths to their screen names and QML files.
 */
#include "features/auth/auth_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> authRoutes() {
    return {
        built(plain("/welcome", "WelcomeScreen"), "features/auth/views/WelcomeScreen.qml"),
        built({QStringLiteral("/login"), QStringLiteral("LoginScreen"),
               [](const RouteState &state) {
                   // Only the exact text "true" opens the form in sign-up mode:
                   // `/login?signup=true` does, while `signup=1` or no parameter gives sign-in.
                   return QVariantMap{{QStringLiteral("signupMode"), state.queryParameters.value(QStringLiteral(
                                                                         "signup")) == QLatin1String("true")}};
               }},
              "features/auth/views/LoginScreen.qml"),
        built(plain("/reset-password", "ResetPasswordScreen"), "features/auth/views/ResetPasswordScreen.qml"),
    };
}

} // namespace corvanell
