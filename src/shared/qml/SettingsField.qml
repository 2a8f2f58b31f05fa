import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// A labelled, outlined text field of the settings screens. A plain TextInput
// (a Controls TextField in password mode loses its accessible name in this
// Qt). With `canReveal`, an eye button at its end shows or hides the text.
ColumnLayout {
    id: field
    property string label
    property string hint
    property bool obscure: false
    property bool canReveal: false
    property bool compact: false
    property int enterKeyType: Qt.EnterKeyDefault
    property alias text: input.text
    property alias input: input
    signal submitted()
    signal revealToggled()
    spacing: 4

    Text {
        text: field.label
        font: Theme.textFont("labelMedium")
        color: "#868E96"
        Accessible.ignored: true
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: field.compact ? 40 : 48
        radius: Theme.inputRadius
        color: Theme.inputFill
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Theme.inputFocusedBorder : (Theme.dark ? Theme.lineDark : Theme.line)

        TextInput {
            id: input
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: eye.visible ? eye.left : parent.right
            anchors.rightMargin: eye.visible ? 4 : 12
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            echoMode: field.obscure ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: field.obscure ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                            : Qt.ImhNone
            font: Theme.textFont("bodyLarge")
            color: Theme.onSurface
            selectByMouse: true
            activeFocusOnTab: true
            onAccepted: field.submitted()
            EnterKey.type: field.enterKeyType
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
            Accessible.description: field.hint

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0 && input.preeditText.length === 0
                text: field.hint
                font: input.font
                elide: Text.ElideRight
                color: "#868E96"
                Accessible.ignored: true
            }
        }
        ButtonBase {
            id: eye
            visible: field.canReveal
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: field.obscure ? "Show " + field.label : "Hide " + field.label
            Accessible.onPressAction: field.revealToggled()
            onClicked: field.revealToggled()
            contentItem: Item {
                SettingsIcon {
                    anchors.centerIn: parent
                    // An open eye while the text is hidden, a struck one while shown.
                    name: field.obscure ? "eye" : "eyeOff"
                    size: 20
                }
            }
            background: Rectangle {
                radius: 18
                color: eye.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
            }
        }
    }
}
