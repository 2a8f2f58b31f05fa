import QtQuick
import QtQuick.Controls
import Corvanell

// Puts the navigation chrome around the routed page: the bottom bar on every
// width, the drawer on narrow windows or the docked rail on wide ones, and
// nothing on the sign-in and first-run screens. Follows the router's path
// one turn of the event loop late and rebuilds only when the path changes.
Item {
    id: wrapper
    property var router
    property bool dark: false
    default property alias page: pageHolder.data
    property string currentPath: "/"
    property bool railOpen: false

    readonly property bool suppressed: App.isChromeSuppressed(currentPath)
    readonly property bool railShown: !suppressed && App.showsRail(width)
    readonly property var barSize: App.barSize(width)
    readonly property int railGap: 88
    readonly property alias drawerOpen: drawer.opened
    readonly property alias bottomBar: bar

    function openDrawer() {
        if (!suppressed && !railShown) drawer.open()
    }
    function follow() {
        if (!router) return
        if (router.path !== currentPath) currentPath = router.path
    }

    // Follows on the next turn of the event loop, once per burst of changes.
    Timer { id: followSoon; interval: 0; onTriggered: wrapper.follow() }
    Component.onCompleted: followSoon.restart()
    onRouterChanged: followSoon.restart()
    onSuppressedChanged: if (suppressed) drawer.close()
    onRailShownChanged: if (railShown) drawer.close(); else railOpen = false
    Connections {
        target: wrapper.router
        function onLocationChanged() { followSoon.restart() }
    }
    Connections {
        target: App
        function onDrawerRequested() { wrapper.openDrawer() }
    }

    Item {
        id: pageHolder
        x: wrapper.railShown ? wrapper.railGap : 0
        width: wrapper.width - x
        height: wrapper.height - (bar.visible ? bar.height : 0)
    }

    SolvaneBottomBar {
        id: bar
        objectName: "bottomBar"
        visible: !wrapper.suppressed
        anchors.bottom: parent.bottom
        width: wrapper.width
        height: wrapper.barSize.barHeight
        tabs: App.tabs
        activeIndex: App.activeTabIndex(wrapper.currentPath)
        dark: wrapper.dark
        barSize: wrapper.barSize
        onTabTapped: index => wrapper.router.go(App.tabs[index].location)
    }

    Item {
        id: rail
        objectName: "rail"
        visible: wrapper.railShown
        width: wrapper.railOpen ? 280 : wrapper.railGap
        height: pageHolder.height
        Behavior on width { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Accessible.role: Accessible.Pane
        Accessible.name: "Navigation rail"

        HoverHandler {
            onHoveredChanged: wrapper.railOpen = hovered
        }
        // Elevation of the open rail over the page.
        Rectangle {
            x: parent.width
            width: 12
            height: parent.height
            opacity: wrapper.railOpen ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.16) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Item {
            anchors.fill: parent
            clip: true
            GlobalDrawer {
                objectName: "railDrawer"
                width: parent.width
                height: parent.height
                railMode: true
                collapsed: !wrapper.railOpen
                dark: wrapper.dark
                router: wrapper.router
            }
        }
    }

    Drawer {
        id: drawer
        objectName: "slideOutDrawer"
        edge: Qt.LeftEdge
        width: Math.min(304, wrapper.width * 0.85)
        height: wrapper.height
        interactive: !wrapper.suppressed && !wrapper.railShown
        padding: 0
        GlobalDrawer {
            objectName: "slideOutGlobalDrawer"
            anchors.fill: parent
            railMode: false
            collapsed: false
            dark: wrapper.dark
            router: wrapper.router
            onNavigated: drawer.close()
        }
    }
}
