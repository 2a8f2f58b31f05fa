import QtQuick
import Corvanell

// The generic button: filled by the theme, or outlined. Without an action
// (`onAction` unset and `enabled` false) it is disabled.
ButtonBase {
    id: b
    property string label: ""
    property bool outlined: false
    property var callback: null
    signal triggered()
    text: label
    enabled: callback !== null
    leftPadding: 24; rightPadding: 24; topPadding: 12; bottomPadding: 12
    font: Theme.buttonLabelFont()
    // With the button as `this`: this Qt crashes calling a compiled function
    // with none.
    onClicked: { if (callback) callback.call(b); triggered() }
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Controls' buttons ignore the accessibility bus's press in this Qt.
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Text {
        text: b.label
        font: b.font
        color: b.outlined ? Theme.primary : Theme.buttonForeground
        opacity: b.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 12
        color: b.outlined ? "transparent" : Theme.buttonBackground
        border.width: b.outlined ? 1 : 0
        border.color: Theme.dark ? Theme.lineDark : Theme.line
        opacity: b.enabled ? (b.down ? 0.85 : 1) : 0.5
    }
}
