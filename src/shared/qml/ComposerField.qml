import QtQuick
import QtQuick.Controls.Basic
import Corvanell.shared.qml

// The message field of a composer: one line, rounded and filled, ringed in
// the accent colour while it has the focus.
TextField {
    id: f
    leftPadding: 18
    rightPadding: 18
    topPadding: 11
    bottomPadding: 11
    font.pixelSize: 15
    color: Theme.onSurface
    placeholderTextColor: Theme.dark ? Theme.textOnDarkMuted : Theme.textMuted
    selectByMouse: true
    Accessible.role: Accessible.EditableText
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: height / 2
        color: Theme.inputFill
        border.width: f.activeFocus ? 2 : 0
        border.color: Theme.inputFocusedBorder
        opacity: f.enabled ? 1 : 0.6
    }
}
