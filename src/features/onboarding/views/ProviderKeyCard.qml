import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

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
                        color: Theme.textColors.titleSmall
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
                    color: Theme.textColors.bodySmall
                }
            }
            AppButton {
                visible: !card.card.expanded && !card.card.configured
                label: "Use this"
                variant: "text"
                callback: function() { keyField.text = ""; card.useThis() }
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
        // The key sits in a SecretTextBox, which answers for it on the
        // accessibility bus: a password field whose text is the bullets
        // shown, never the key.
        SecretTextBox {
            id: keyBox
            objectName: "keyField"
            visible: card.card.expanded && !card.card.configured
            Layout.fillWidth: true
            implicitHeight: keyField.implicitHeight
            input: keyField
            Accessible.name: "Paste API key"
            // Focused as it opens: a card opened by "Use this" is built anew
            // (the list's rows are rebuilt on each change), already shown.
            onVisibleChanged: if (visible) keyField.forceActiveFocus()
            Component.onCompleted: focusSoon.start()
            Timer {
                id: focusSoon
                interval: 0
                onTriggered: if (keyBox.visible) keyField.forceActiveFocus()
            }
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: 8
                border.width: keyField.activeFocus ? 2 : 1
                border.color: keyField.activeFocus ? Theme.inputFocusedBorder : Theme.line
            }
            Text {
                anchors.fill: parent
                anchors.margins: 10
                visible: keyField.text.length === 0
                text: "Paste API key"
                color: "#868E96"
                font.pixelSize: 14
            }
            // No Accessible properties here: see SecretTextBox.
            TextInput {
                id: keyField
                anchors.fill: parent
                focus: true
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                color: Theme.onSurface
                font.pixelSize: 14
                padding: 10
                clip: true
                selectByMouse: true
                onAccepted: card.saveKey(text)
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
