import QtQuick
import Corvanell.shared.qml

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

    // An autofocus field takes the keyboard as its form opens, one turn of
    // the event loop after it is built: the router's stack view places a
    // page, and gives the page itself the focus, after building it.
    Timer {
        running: f.autofocus
        interval: 0
        onTriggered: input.forceActiveFocus()
    }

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
        // The text sits in a SecretTextBox, which answers for it on the
        // accessibility bus: a password field named by the label whose text
        // is the bullets shown, never the password. (A Controls TextField in
        // password mode also reports an empty name in this Qt.)
        SecretTextBox {
            id: box
            objectName: "fieldBox"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: trailingLoader.active ? trailingLoader.left : parent.right
            anchors.rightMargin: trailingLoader.active ? 4 : 16
            anchors.verticalCenter: parent.verticalCenter
            height: input.implicitHeight
            input: input
            Accessible.name: f.label
            Accessible.description: f.hint

            Text {
                objectName: "placeholder"
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0 && input.preeditText.length === 0
                text: f.hint
                font: input.font
                elide: Text.ElideRight
                color: Qt.rgba(Theme.textOnDarkMuted.r, Theme.textOnDarkMuted.g, Theme.textOnDarkMuted.b, Theme.textOnDarkMuted.a * 0.55)
            }
            // No Accessible properties here: see SecretTextBox.
            TextInput {
                id: input
                anchors.fill: parent
                focus: true
                clip: true
                echoMode: f.obscure ? TextInput.Password : TextInput.Normal
                passwordCharacter: "\u2022"
                inputMethodHints: f.inputHints | (f.obscure ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText) : Qt.ImhNone)
                font: Theme.font("lg", 500)
                color: Theme.cream
                selectionColor: Qt.rgba(1, 1, 1, 0.3)
                selectedTextColor: Theme.cream
                selectByMouse: true
                activeFocusOnTab: true
                onAccepted: f.submitted()
            }
            // The I-beam over the whole field, as a TextField shows.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                acceptedButtons: Qt.NoButton
            }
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
