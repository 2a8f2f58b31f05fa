import QtQuick
import Corvanell.shared.qml

// The round send button of a composer: filled in the accent colour, with
// the send icon.
ButtonBase {
    id: b
    property real size: 44
    implicitWidth: size
    implicitHeight: size
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: "Send"
    // Controls' buttons ignore the accessibility bus's press in this Qt.
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Item {
        SolvaneIcon {
            objectName: "sendIcon"
            anchors.centerIn: parent
            // The icon's paper plane leans right: nudge it to look centred.
            anchors.horizontalCenterOffset: -1
            name: "send"
            size: Math.round(b.size * 0.45)
            strokeWidth: 2
            color: "white"
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        objectName: "sendFill"
        radius: width / 2
        color: Theme.violet
        opacity: b.enabled ? (b.down ? 0.85 : 1) : 0.4
    }
}
