import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell

// One provider on the wizard's key step: name, blurb and, once chosen, where
// to get a key and a hidden field to paste it into. A configured provider
// shows a check instead and is changed only in the settings.
Rectangle {
    id: card
    required property var card
    property bool saving: false
    signal useThis()
    signal saveKey(string key)

    implicitHeight: body.implicitHeight + 32
    radius: Theme.cardRadius
    color: Theme.cardColor
    border.color: Theme.cardBorderColor
    Accessible.role: Accessible.Grouping
    Accessible.name: card.card.name

    ColumnLayout {
        id: body
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    spacing: 6
                    Text {
                        text: card.card.name
                        font: Theme.textFont("titleSmall")
                        color: Theme.textColor("titleSmall")
                    }
                    SolvaneIcon {
                        visible: card.card.configured
                        name: "check"
                        size: 16
                        color: "#00B894"
                        Accessible.name: card.card.name + " configured"
                    }
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: card.card.blurb
                    font: Theme.textFont("bodySmall")
                    color: Theme.textColor("bodySmall")
                }
            }
            Button {
                visible: !card.card.expanded && !card.card.configured
                text: "Use this"
                flat: true
                onClicked: { keyField.text = ""; card.useThis() }
                Accessible.role: Accessible.Button
                Accessible.name: "Use " + card.card.name
            }
        }
        Text {
            visible: card.card.expanded && !card.card.configured
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: card.card.helpLine
            font: Theme.textFont("labelSmall")
            color: "#868E96"
        }
        TextInput {
            // A plain text input keeps its accessible name with a password echo.
            id: keyField
            visible: card.card.expanded && !card.card.configured
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            color: Theme.onSurface
            font.pixelSize: 14
            padding: 10
            onVisibleChanged: if (visible) forceActiveFocus()
            onAccepted: card.saveKey(text)
            Accessible.role: Accessible.EditableText
            Accessible.name: "Paste API key"
            Text {
                anchors.fill: parent
                anchors.margins: 10
                visible: keyField.text.length === 0
                text: "Paste API key"
                color: "#868E96"
                font.pixelSize: 14
            }
            Rectangle {
                anchors.fill: parent
                z: -1
                color: "transparent"
                radius: 8
                border.width: keyField.activeFocus ? 2 : 1
                border.color: keyField.activeFocus ? Theme.inputFocusedBorder : Theme.line
            }
        }
        AppButton {
            visible: card.card.expanded && !card.card.configured
            Layout.alignment: Qt.AlignRight
            label: card.saving ? "Saving\u2026" : "Save key"
            callback: card.saving ? null : function() { card.saveKey(keyField.text) }
        }
    }
}
