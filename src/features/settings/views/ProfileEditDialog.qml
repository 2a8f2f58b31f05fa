import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// Edits one profile value. Nothing is stored: "Save" (or Enter) says that
// profile edits need a real backend and closes.
Popup {
    id: dialog
    property string title
    property string fieldLabel
    property string value
    signal saved()

    modal: true
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 24
    background: Rectangle { radius: 16; color: Theme.cardColor }
    onAboutToShow: {
        field.text = value
        field.input.forceActiveFocus()
    }

    function save() {
        close()
        saved()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Text {
            text: dialog.title
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        SettingsField {
            id: field
            Layout.fillWidth: true
            label: dialog.fieldLabel
            enterKeyType: Qt.EnterKeyDone
            onSubmitted: dialog.save()
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SettingsButton {
                label: "Cancel"
                onClicked: dialog.close()
            }
            SettingsButton {
                label: "Save"
                filled: true
                onClicked: dialog.save()
            }
        }
    }
}
