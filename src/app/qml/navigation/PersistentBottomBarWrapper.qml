import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell

// Puts the navigation chrome around the routed page: the bottom bar on every
// width, the drawer on narrow windows or the docked rail on wide ones, and
// nothing on the sign-in and first-run screens. On narrow windows a menu
// button over the page's top-left corner opens the drawer. Starts at the
// router's path, so the first frame already has the right chrome (no bar
// flashing over the sign-in screen, no page laid out around a rail it then
// loses); from then on follows the router's path one turn of the event loop
// late and rebuilds only when the path changes.
Item {
    id: wrapper
    property var router
    property bool dark: false
    default property alias page: pageHolder.data
    // The router's path as the wrapper is made ("/" without a router); then
    // set only by follow().
    property string currentPath: router ? router.path : "/"
    property bool railOpen: false

    readonly property bool suppressed: App.isChromeSuppressed(currentPath)
    readonly property bool railShown: !suppressed && App.showsRail(width)
    readonly property var barSize: App.barSize(width)
    readonly property int railGap: 88
    readonly property alias drawerOpen: drawer.opened
    readonly property alias bottomBar: bar
    readonly property alias menuButton: menuButton

    function openDrawer() {
        if (!suppressed && !railShown) drawer.open()
    }
    function follow() {
        if (!router) return
        if (router.path !== currentPath) currentPath = router.path
        if (railShown) railContent.build()
    }

    // Follows on the next turn of the event loop, once per burst of changes.
    Timer { id: followSoon; interval: 0; onTriggered: wrapper.follow() }
    Component.onCompleted: {
        // Keeps the value the binding gave and drops the binding, so that
        // a later change is followed a turn late like any other.
        currentPath = currentPath
        followSoon.restart()
    }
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

    // The rail's room is worked out in the width's own binding, not read
    // from `railShown`: a page never passes through the width it would have
    // without the rail on the way to its own.
    Item {
        id: pageHolder
        objectName: "pageHolder"
        x: wrapper.railShown ? wrapper.railGap : 0
        width: wrapper.width - (!wrapper.suppressed && App.showsRail(wrapper.width) ? wrapper.railGap : 0)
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
        backdrop: pageHolder
        onTabTapped: index => wrapper.router.go(App.tabs[index].location)
    }

    // Pages start their headers' leading controls after the menu button.
    Binding {
        target: App
        property: "menuButtonInset"
        value: menuButton.visible ? menuButton.x + menuButton.width + 8 : 0
    }

    // Opens the slide-out drawer on windows too narrow for the rail (an edge
    // drag does too, but nothing shows it).
    T.AbstractButton {
        id: menuButton
        objectName: "menuButton"
        visible: !wrapper.suppressed && !wrapper.railShown
        x: 12
        y: 12
        width: 40
        height: 40
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: "Open navigation menu"
        Accessible.onPressAction: App.openDrawer()
        onClicked: App.openDrawer()
        T.ToolTip.visible: hovered
        T.ToolTip.text: "Menu"
        background: Rectangle {
            radius: width / 2
            color: wrapper.dark ? Theme.withOpacity(Theme.night, menuButton.hovered ? 0.95 : 0.85)
                                : Theme.withOpacity(Theme.paper, menuButton.hovered ? 1 : 0.92)
            border.width: menuButton.activeFocus ? 2 : 1
            border.color: menuButton.activeFocus ? (wrapper.dark ? Theme.sun : Theme.violet)
                                                 : (wrapper.dark ? Qt.rgba(1, 1, 1, 0.08) : Theme.line)
        }
        contentItem: VectorImage {
            svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" '
                 + 'stroke-width="2" stroke-linecap="round"><path d="M4 7h16M4 12h16M4 17h16"/></svg>'
            tint: wrapper.dark ? Theme.cream : Theme.ink
            Accessible.ignored: true
        }
        padding: 10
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
            // Built the first time the rail shows, then kept. The wrapper
            // follows the router a turn late (it shows "/" until then): the
            // rail is not built for a page the router has already left it
            // for, the sign-in and first-run screens. The drawer's file is
            // loaded by its address, so that it compiles then, not with the
            // root view.
            Loader {
                id: railContent
                readonly property bool wanted: wrapper.railShown
                function build() {
                    if (status !== Loader.Null || !wanted || (wrapper.router && App.isChromeSuppressed(wrapper.router.path)))
                        return
                    setSource(Qt.resolvedUrl("GlobalDrawer.qml"), {
                        "objectName": "railDrawer",
                        "docked": true,
                        "collapsed": !wrapper.railOpen,
                        "dark": wrapper.dark,
                        "router": wrapper.router
                    })
                }
                width: parent.width
                height: parent.height
                onWantedChanged: build()
                Component.onCompleted: build()
                Binding {
                    target: railContent.item
                    when: railContent.item !== null
                    property: "collapsed"
                    value: !wrapper.railOpen
                }
                Binding {
                    target: railContent.item
                    when: railContent.item !== null
                    property: "dark"
                    value: wrapper.dark
                }
                Binding {
                    target: railContent.item
                    when: railContent.item !== null
                    property: "router"
                    value: wrapper.router
                }
            }
        }
    }

    T.Drawer {
        id: drawer
        objectName: "slideOutDrawer"
        edge: Qt.LeftEdge
        width: Math.min(280, wrapper.width)
        height: wrapper.height
        interactive: !wrapper.suppressed && !wrapper.railShown
        padding: 0
        enter: Transition { SmoothedAnimation { velocity: 5 } }
        exit: Transition { SmoothedAnimation { velocity: 5 } }
        // Square corners, the panel's own colour; the page dimmed behind.
        background: Rectangle { color: wrapper.dark ? "#0E0B36" : "#F5F0E6" }
        T.Overlay.modal: Rectangle { color: "#33000000" }
        T.Overlay.modeless: Rectangle { color: "#33000000" }
        // Built the first time the drawer opens, then kept (its file
        // compiles then, as the rail's does).
        onAboutToShow: {
            if (drawerContent.status !== Loader.Null) return
            drawerContent.setSource(Qt.resolvedUrl("GlobalDrawer.qml"), {
                "objectName": "slideOutGlobalDrawer",
                "docked": false,
                "collapsed": false,
                "dark": wrapper.dark,
                "router": wrapper.router
            })
        }
        Loader {
            id: drawerContent
            anchors.fill: parent
            Binding {
                target: drawerContent.item
                when: drawerContent.item !== null
                property: "dark"
                value: wrapper.dark
            }
            Binding {
                target: drawerContent.item
                when: drawerContent.item !== null
                property: "router"
                value: wrapper.router
            }
            Connections {
                target: drawerContent.item
                ignoreUnknownSignals: true
                function onCloseRequested() { drawer.close() }
            }
        }
    }
}
