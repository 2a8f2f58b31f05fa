import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// Asks for a new password twice. "Update" (or Enter in the confirmation)
// answers with both texts as typed; "Cancel", Escape or a tap outside
// answer nothing.
Popup {
    id: dialog
    property bool reveal: false
    signal answered(string newPassword, string confirmation)

    modal: true
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 24
    background: Rectangle { radius: 16; color: Theme.cardColor }
    onAboutToShow: {
        newField.text = ""
        confirmField.text = ""
        reveal = false
        newField.input.forceActiveFocus()
    }

    function update() {
        const first = newField.text
        const second = confirmField.text
        close()
        answered(first, second)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: "Change password"
        Text {
            text: "Change password"
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        SettingsField {
            id: newField
            Layout.fillWidth: true
            label: "New password"
            obscure: !dialog.reveal
            canReveal: true
            onRevealToggled: dialog.reveal = !dialog.reveal
        }
        SettingsField {
            id: confirmField
            Layout.fillWidth: true
            label: "Confirm new password"
            obscure: !dialog.reveal
            onSubmitted: dialog.update()
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SettingsButton {
                label: "Cancel"
                onClicked: dialog.close()
            }
            SettingsButton {
                label: "Update"
                filled: true
                onClicked: dialog.update()
            }
        }
    }
}
