import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// A text button of the settings screens, with an optional icon that a small
// progress ring replaces while `busy`. Disabled while busy.
ButtonBase {
    id: button
    property string label
    property string iconName
    property color tint: "#6C5CE7"
    property bool busy: false
    property bool filled: false
    text: label
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 8
    leftPadding: 12
    rightPadding: 14
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.enabled) button.clicked()

    contentItem: RowLayout {
        spacing: 6
        opacity: button.enabled ? 1 : 0.45
        Item {
            visible: button.iconName.length > 0 || button.busy
            implicitWidth: 18
            implicitHeight: 18
            SettingsIcon {
                anchors.centerIn: parent
                visible: !button.busy
                name: button.iconName
                size: 18
                color: button.filled ? "#FFFFFF" : button.tint
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: button.busy
                running: button.busy
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                Accessible.name: button.label + " in progress"
            }
        }
        Text {
            text: button.label
            font: Theme.textFont("labelLarge")
            color: button.filled ? "#FFFFFF" : button.tint
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        radius: 10
        color: button.filled ? (button.down ? Qt.darker(button.tint, 1.15) : button.tint)
                             : (button.hovered || button.down ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.down ? 0.16 : 0.08)
                                                              : "transparent")
        border.width: button.visualFocus ? 2 : 0
        border.color: "#6C5CE7"
    }
}
