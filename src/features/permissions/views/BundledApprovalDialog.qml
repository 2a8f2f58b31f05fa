pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// Asks once for every capability a role needs on connected apps. Only
// "Cancel" and "Grant these" close it; a tap outside does not.
Popup {
    id: dialog
    property string title: ""
    // Roles: app, rows (the capability lines).
    property var sections: null
    property bool granting: false
    signal grant()
    signal cancel()

    modal: true
    closePolicy: Popup.NoAutoClose
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(440, (parent ? parent.width : 440) - 32)
    padding: 24
    background: Rectangle { radius: 16; color: Theme.cardColor }

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: dialog.title
            textFormat: Text.PlainText
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flickable {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 320)
            contentHeight: rows.implicitHeight
            clip: true
            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "This role uses the following on your connected apps. You can change any of these later in Settings \u2192 Permissions."
                    font: Theme.textFont("bodyMedium")
                    color: Theme.textColors.bodyMedium
                }
                Repeater {
                    model: dialog.sections
                    delegate: ColumnLayout {
                        id: section
                        required property var model
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            text: section.model.app
                            font: Theme.textFont("titleSmall")
                            color: Theme.textColors.titleSmall
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Repeater {
                            model: section.model.rows
                            delegate: Text {
                                required property string modelData
                                leftPadding: 16
                                text: "\u2022  " + modelData
                                font: Theme.textFont("bodyMedium")
                                color: Theme.textColors.bodyMedium
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData
                            }
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "You can change these any time in Settings \u2192 Permissions."
                    font.italic: true
                    font.pixelSize: 13
                    color: "#868E96"
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                label: "Cancel"
                variant: "text"
                callback: dialog.granting ? null : function() { dialog.cancel() }
            }
            AppButton {
                id: grantButton
                // While granting, a spinner stands in for the label; the
                // button keeps its size and its name.
                readonly property real labelWidth: grantMetrics.advanceWidth
                label: dialog.granting ? "" : "Grant these"
                Layout.minimumWidth: labelWidth + leftPadding + rightPadding
                Accessible.name: "Grant these"
                callback: dialog.granting ? null : function() { dialog.grant() }
                TextMetrics { id: grantMetrics; font: grantButton.font; text: "Grant these" }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20; height: 20
                    running: dialog.granting
                    visible: running
                }
            }
        }
    }
}
