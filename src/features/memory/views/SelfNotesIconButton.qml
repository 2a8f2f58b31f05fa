import QtQuick
import QtQuick.Controls.Basic
import Corvanell.shared.qml
import Corvanell.features.memory

// A round icon button with its tooltip as accessible name.
ButtonBase {
    id: button
    property string iconName
    property string tip
    property color tint: "#868E96"
    property bool filledIcon: false
    implicitWidth: 36; implicitHeight: 36
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: button.clicked()
    ToolTip.text: tip
    ToolTip.visible: hovered && tip !== ""
    contentItem: Item {
        SelfNotesIcon { anchors.centerIn: parent; name: button.iconName; size: 20; color: button.tint; filled: button.filledIcon }
    }
    background: Rectangle {
        radius: 18
        color: button.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
        border.width: button.visualFocus ? 1 : 0
        border.color: "#6C5CE7"
    }
}
