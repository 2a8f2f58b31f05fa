import QtQuick
import Corvanell.shared.qml

// One tab of the bottom bar: a pill behind the icon, then the label.
Item {
    id: tab
    property string label
    property string iconName
    property bool active: false
    property bool dark: false
    property var barSize: ({ topPadding: 6, pillWidth: 40, pillHeight: 28, iconSize: 18, labelSize: 10, gap: 4 })
    signal tapped()

    readonly property color tint: active ? (dark ? Theme.sun : Theme.violet)
                                         : (dark ? Qt.rgba(1, 1, 1, 0.55) : Theme.textMuted)

    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: active
    Accessible.focusable: true
    Accessible.onPressAction: tab.tapped()
    activeFocusOnTab: true
    Keys.onSpacePressed: tab.tapped()
    Keys.onReturnPressed: tab.tapped()

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: tab.barSize.topPadding
        spacing: tab.barSize.gap

        Rectangle {
            id: pill
            anchors.horizontalCenter: parent.horizontalCenter
            width: tab.barSize.pillWidth
            height: tab.barSize.pillHeight
            radius: height / 2
            // Inactive: the active colour fully transparent, so a change fades
            // without passing through grey.
            readonly property color activeColor: tab.dark ? Theme.withOpacity(Theme.sun, 0.18) : "#F5F3FF"
            color: tab.active ? activeColor : Qt.rgba(activeColor.r, activeColor.g, activeColor.b, 0)
            border.width: tab.activeFocus ? 1 : 0
            border.color: tab.tint
            Behavior on color {
                ColorAnimation { duration: 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1] }
            }
            SolvaneIcon {
                objectName: "icon"
                anchors.centerIn: parent
                name: tab.iconName
                size: tab.barSize.iconSize
                color: tab.tint
                strokeWidth: tab.active ? 2 : 1.6
                Accessible.ignored: true
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.label
            color: tab.tint
            font.family: Theme.font("sm").family
            font.pixelSize: tab.barSize.labelSize
            font.weight: tab.active ? Font.DemiBold : Font.Medium
            font.letterSpacing: -0.005 * tab.barSize.labelSize
            Accessible.ignored: true
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.tapped()
    }
}
