import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// The one-line text dialog for an agent's name and role: "Save" or the
// field's done key answers with the trimmed text; "Cancel" with nothing.
Popup {
    id: prompt
    property string title: ""
    property string label: ""
    property string hint: ""
    property var answerWith: null
    readonly property alias field: field

    function ask(title, initial, label, hint, answer) {
        prompt.title = title
        prompt.label = label
        prompt.hint = hint || ""
        prompt.answerWith = answer
        field.text = initial
        open()
        field.forceActiveFocus()
    }
    function save() {
        const answer = answerWith
        const text = field.text.trim()
        close()
        if (answer) answer(text)
    }

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 24
    background: Rectangle { radius: 16; color: Theme.cardColor }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16
        Accessible.role: Accessible.Dialog
        Accessible.name: prompt.title
        Text {
            text: prompt.title
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: prompt.label
                font: Theme.textFont("labelMedium")
                color: "#868E96"
            }
            TextField {
                id: field
                Layout.fillWidth: true
                placeholderText: prompt.hint
                onAccepted: prompt.save()
                Accessible.role: Accessible.EditableText
                Accessible.name: prompt.label
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                label: "Cancel"
                variant: "text"
                callback: function() { prompt.close() }
            }
            AppButton {
                label: "Save"
                callback: function() { prompt.save() }
            }
        }
    }
}
