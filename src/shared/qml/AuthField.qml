import QtQuick
import QtQuick.Controls.Basic
import Corvanell

// A labelled text field for the dark brand backdrop: eyebrow label, a
// translucent box and 14 px of space below.
Column {
    id: f
    property string label: ""
    property alias text: input.text
    property string hint: ""
    property bool obscure: false
    property int inputHints: Qt.ImhNone
    property bool autofocus: false
    property Component trailing: null
    property alias input: input
    signal submitted()
    spacing: 0
    width: parent ? parent.width : 300

    Text {
        text: f.label.toUpperCase()
        font: Theme.font("eyebrow", 0, 1.98)
        color: Theme.textOnDarkMuted
        bottomPadding: 6
    }
    Rectangle {
        width: f.width
        height: 52
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.14)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.32)
        TextField {
            id: input
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: trailingLoader.active ? trailingLoader.left : parent.right
            anchors.rightMargin: trailingLoader.active ? 4 : 16
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            background: null
            echoMode: f.obscure ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: f.inputHints | (f.obscure ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText) : Qt.ImhNone)
            font: Theme.font("lg", 500)
            color: Theme.cream
            placeholderText: f.hint
            placeholderTextColor: Qt.rgba(Theme.textOnDarkMuted.r, Theme.textOnDarkMuted.g, Theme.textOnDarkMuted.b, Theme.textOnDarkMuted.a * 0.55)
            selectByMouse: true
            onAccepted: f.submitted()
            Accessible.role: Accessible.EditableText
            // The password echo mode already marks a secret field for assistive
            // tools; Accessible.passwordEdit would also clear this name.
            Accessible.name: f.label
            Component.onCompleted: if (f.autofocus) forceActiveFocus()
        }
        Loader {
            id: trailingLoader
            active: f.trailing !== null
            sourceComponent: f.trailing
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Item { width: 1; height: 14 }
}
