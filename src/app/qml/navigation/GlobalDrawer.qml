pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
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

    function isCurrent(location) {
        return currentPath === location || currentPath.startsWith(location + "/")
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
            Label {
                anchors.centerIn: parent
                text: "C"
                font.family: "Fraunces"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: drawer.dark ? "#0E0B36" : "#FFFFFF"
                Accessible.ignored: true
            }
        }
        Label {
            anchors.left: mark.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !drawer.collapsed
            text: "Corvanell"
            font.family: "Fraunces"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: drawer.dark ? "#F3EEFF" : "#1C1838"
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    ListView {
        id: list
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: drawer.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: ItemDelegate {
            id: row
            required property var modelData
            objectName: "row:" + modelData.location
            width: list.width
            height: 44
            readonly property bool current: drawer.isCurrent(modelData.location)
            readonly property color tint: current ? (drawer.dark ? "#FFD89E" : "#5B3DF5")
                                                  : (drawer.dark ? Qt.rgba(1, 1, 1, 0.72) : "#3A3650")
            leftPadding: drawer.iconInset
            rightPadding: 12
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            Accessible.selected: current
            ToolTip.visible: drawer.collapsed && hovered
            ToolTip.text: row.modelData.label
            ToolTip.delay: 400

            background: Rectangle {
                x: drawer.railMode ? 12 : 8
                width: row.width - 2 * x
                height: row.height - 4
                y: 2
                radius: 10
                color: row.current ? (drawer.dark ? Qt.rgba(1, 0xD8 / 255, 0x9E / 255, 0.14) : "#F0ECFF")
                                   : (row.hovered ? (drawer.dark ? Qt.rgba(1, 1, 1, 0.06) : "#F4F1EA") : "transparent")
            }
            contentItem: Row {
                spacing: 14
                NavIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.icon
                    size: 22
                    color: row.tint
                    strokeWidth: row.current ? 2 : 1.6
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !drawer.collapsed
                    text: row.modelData.label
                    color: row.tint
                    font.family: "Inter"
                    font.pixelSize: 14
                    font.weight: row.current ? Font.DemiBold : Font.Medium
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }
            onClicked: {
                drawer.router.go(modelData.location)
                drawer.navigated(modelData.location)
            }
        }
    }
}
