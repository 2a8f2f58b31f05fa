import QtQuick
import Corvanell.shared.qml

// The outlined button of the sign-in screens (tone "onDark").
ButtonBase {
    id: b
    property string label: ""
    property var callback: null
    property string tone: "onDark"
    implicitHeight: 50
    // With the button as `this`: this Qt crashes calling a compiled function
    // with none.
    onClicked: if (callback) callback.call(b)
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Controls' buttons ignore the accessibility bus's press in this Qt.
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Text {
        text: b.label
        font: Theme.font("md")
        color: Theme.cream
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 14
        color: b.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.32)
    }
}
