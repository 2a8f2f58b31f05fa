import QtQuick
import Corvanell

// The one map from a router page to the QML component that shows it. A
// screen not listed in `screens` is shown by the placeholder page.
QtObject {
    id: pages

    readonly property Component placeholder: Component { PlaceholderPage {} }
    readonly property Component notFound: Component { NotFoundPage {} }
    readonly property Component routerError: Component { RouterErrorPage {} }

    // Screen name -> Component, for the screens that exist.
    readonly property Component welcome: Component { WelcomeScreen {} }
    readonly property Component login: Component { LoginScreen {} }
    readonly property Component resetPassword: Component { ResetPasswordScreen {} }
    readonly property Component agentList: Component { AgentListScreen {} }
    readonly property Component agentOnboarding: Component { AgentOnboardingScreen {} }
    readonly property var screens: ({
        "WelcomeScreen": welcome,
        "LoginScreen": login,
        "ResetPasswordScreen": resetPassword,
        "AgentListScreen": agentList,
        "AgentOnboardingScreen": agentOnboarding
    })

    // {component, properties} for one entry of the router's `pages`.
    function resolve(page) {
        if (page.screen === "NotFound")
            return { component: notFound, properties: { location: page.location } }
        if (page.screen === "RouterError")
            return { component: routerError, properties: page.arguments }
        const screen = screens[page.screen]
        if (screen)
            return { component: screen, properties: page.arguments }
        return {
            component: placeholder,
            properties: { screenName: page.screen, path: page.path, location: page.location,
                          arguments: page.arguments }
        }
    }
}
