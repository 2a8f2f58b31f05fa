import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// A modal question with "Cancel" and a filled confirm button in the warning
// colour; a tap outside counts as "Cancel".
Popup {
    id: dialog
    property string title
    property string text
    property string confirmLabel
    signal confirmed()
    modal: true
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 24
    background: Rectangle { radius: 16; color: Theme.cardColor }
    ColumnLayout {
        anchors.fill: parent
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Text {
            Layout.fillWidth: true
            text: dialog.title
            wrapMode: Text.WordWrap
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: dialog.text
            wrapMode: Text.WordWrap
            font: Theme.textFont("bodyMedium")
            color: Theme.textColors.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SettingsButton {
                label: "Cancel"
                onClicked: dialog.close()
            }
            SettingsButton {
                label: dialog.confirmLabel
                filled: true
                tint: Theme.error
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
