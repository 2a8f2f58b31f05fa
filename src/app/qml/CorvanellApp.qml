import QtQuick
import Corvanell.shared.qml
import Corvanell

// The root view: the routed page inside the navigation chrome, the browser
// overlay above every page, and the app-wide transient message bar. Sets the
// window title and follows the theme mode, animating a change over 200 ms.
Item {
    id: app
    anchors.fill: parent

    readonly property string title: "Corvanell AI"
    // "system", "light" or "dark", from the app's theme-mode state.
    readonly property string themeMode: Theme.mode === 1 ? "light" : Theme.mode === 2 ? "dark" : "system"
    // The theme's own answer (for "system", the desktop's stated choice or
    // its palette), so the chrome and every screen agree.
    readonly property bool dark: Theme.dark
    readonly property color backgroundColor: dark ? "#0E0B36" : "#FAF6EC"
    readonly property alias chrome: wrapper
    readonly property alias pageStack: routerView

    Binding {
        target: app.Window.window
        when: app.Window.window !== null
        property: "title"
        value: app.title
    }

    Rectangle {
        anchors.fill: parent
        color: app.backgroundColor
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    PersistentBottomBarWrapper {
        id: wrapper
        // Sized by bindings, not anchors: anchors apply only once the wrapper
        // completes, after the bar's tabs have been built and laid out at
        // a zero width (the narrowest bar, then the right one).
        width: app.width
        height: app.height
        router: App.router
        dark: app.dark

        RouterView {
            id: routerView
            anchors.fill: parent
            router: App.router
        }
    }

    PersistentBrowserOverlay {
        anchors.fill: parent
    }

    MessageBarHost {
        id: messages
        objectName: "messageBar"
        anchors.fill: parent
        source: App.messageBar
        dark: app.dark
        bottomOffset: wrapper.bottomBar.visible ? wrapper.bottomBar.height : 0
    }
}
