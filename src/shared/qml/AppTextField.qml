import QtQuick
import QtQuick.Controls.Basic
import Corvanell.shared.qml

// The generic single-line text field with a hint and no label.
TextField {
    id: f
    property string hint: ""
    signal submitted()
    placeholderText: hint
    focus: true
    leftPadding: 16; rightPadding: 16; topPadding: 12; bottomPadding: 12
    color: Theme.onSurface
    placeholderTextColor: Theme.dark ? Theme.textOnDarkMuted : Theme.textMuted
    onAccepted: submitted()
    Component.onCompleted: forceActiveFocus()
    Accessible.role: Accessible.EditableText
    Accessible.name: hint
    background: Rectangle {
        radius: Theme.inputRadius
        color: Theme.inputFill
        border.width: f.activeFocus ? 2 : 0
        border.color: Theme.inputFocusedBorder
    }
}
