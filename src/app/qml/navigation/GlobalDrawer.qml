pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Corvanell

// The application-wide navigation: a slide-out drawer on narrow windows, or
// the rail docked at the left of wide ones (icons only while collapsed).
// Highlights the row of the router's current location.
Rectangle {
    id: drawer
    property bool railMode: false
    property bool collapsed: false
    property bool dark: false
    property var router: App.router
    readonly property string currentPath: router ? router.path : ""
    signal navigated(string location)

    // Left padding that keeps the icons where the collapsed rail shows them.
    readonly property int iconInset: railMode ? 33 : 20

    // The rows come from the C++ table beside the routes.
    readonly property var rows: App.drawerRows

    function isCurrent(location: string): bool {
        return App.isAtOrBelow(currentPath, location)
    }

    color: dark ? "#15113F" : "#FFFDF8"
    Accessible.role: Accessible.Pane
    Accessible.name: "Navigation"

    Rectangle {
        visible: drawer.railMode
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: drawer.dark ? Qt.rgba(1, 1, 1, 0.08) : "#E7E1D3"
    }

    Item {
        id: header
        width: parent.width
        height: 64
        Rectangle {
            id: mark
            x: drawer.iconInset - 3
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            radius: 8
            color: drawer.dark ? "#FFD89E" : "#5B3DF5"
            Text {
                anchors.centerIn: parent
                text: "C"
                font.family: "Fraunces"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: drawer.dark ? "#0E0B36" : "#FFFFFF"
                Accessible.ignored: true
            }
        }
        Text {
            anchors.left: mark.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !drawer.collapsed
            // Laid out only once shown. Hidden and empty, it takes the mark's
            // size, so no face size of its own loads before it shows.
            text: drawer.collapsed ? "" : "Corvanell"
            font.family: "Fraunces"
            font.pixelSize: drawer.collapsed ? 17 : 20
            font.weight: Font.DemiBold
            color: drawer.dark ? "#F3EEFF" : "#1C1838"
            Accessible.role: Accessible.Heading
            Accessible.name: "Corvanell"
        }
    }

    ListView {
        id: list
        objectName: "rows"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: drawer.rows
        boundsBehavior: Flickable.StopAtBounds

        // A thin bar at the right edge while the list moves.
        Rectangle {
            id: indicator
            objectName: "scrollIndicator"
            parent: list
            x: list.width - width - 2
            y: 2 + list.visibleArea.yPosition * (list.height - 4)
            width: 2
            height: list.visibleArea.heightRatio * (list.height - 4)
            visible: list.visibleArea.heightRatio < 1
            color: drawer.dark ? Qt.rgba(1, 1, 1, 0.45) : "#B8B8B8"
            opacity: 0
            // Shown at once when the list starts moving, faded a moment
            // after it stops.
            states: State {
                name: "moving"
                when: list.moving
                PropertyChanges { target: indicator; opacity: 0.75 }
            }
            transitions: Transition {
                from: "moving"
                SequentialAnimation {
                    PauseAnimation { duration: 450 }
                    NumberAnimation { target: indicator; property: "opacity"; to: 0; duration: 200 }
                }
            }
        }

        // A row is a plain item: a hover and a tap handler, the keys of a
        // button, and the accessible button's press.
        delegate: Item {
            id: row
            required property var modelData
            // Read from the row's entry once; everything below uses these.
            readonly property string location: modelData.location
            readonly property string label: modelData.label
            readonly property string icon: modelData.icon
            objectName: "row:" + location
            width: list.width
            height: 44
            readonly property bool current: drawer.isCurrent(location)
            readonly property bool hovered: hover.hovered
            readonly property color tint: current ? (drawer.dark ? "#FFD89E" : "#5B3DF5")
                                                  : (drawer.dark ? Qt.rgba(1, 1, 1, 0.72) : "#3A3650")
            signal clicked()
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: label
            Accessible.selected: current
            Accessible.focusable: true
            Accessible.onPressAction: row.clicked()
            Keys.onSpacePressed: row.clicked()
            Keys.onReturnPressed: row.clicked()
            Keys.onEnterPressed: row.clicked()
            // The tip's popup is built the first time one shows.
            T.ToolTip.visible: drawer.collapsed && hovered
            T.ToolTip.text: row.label
            T.ToolTip.delay: 400

            HoverHandler { id: hover }
            TapHandler { onTapped: row.clicked() }

            Rectangle {
                x: drawer.railMode ? 12 : 8
                width: row.width - 2 * x
                height: row.height - 4
                y: 2
                radius: 10
                color: row.current ? (drawer.dark ? Qt.rgba(1, 0xD8 / 255, 0x9E / 255, 0.14) : "#F0ECFF")
                                   : (row.hovered ? (drawer.dark ? Qt.rgba(1, 1, 1, 0.06) : "#F4F1EA") : "transparent")
            }
            Row {
                x: drawer.iconInset
                height: parent.height
                spacing: 14
                NavIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.icon
                    size: 22
                    color: row.tint
                    strokeWidth: row.current ? 2 : 1.6
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !drawer.collapsed
                    // Laid out only once shown: the collapsed rail shows
                    // icons alone.
                    text: drawer.collapsed ? "" : row.label
                    color: row.tint
                    font.family: "Inter"
                    font.pixelSize: 14
                    font.weight: row.current ? Font.DemiBold : Font.Medium
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }
            onClicked: {
                drawer.router.go(row.location)
                drawer.navigated(row.location)
            }
        }
    }
}
