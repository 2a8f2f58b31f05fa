pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// "Edit step": the step's name and the fields of its kind; "Save" stores
// them, closing any other way drops the edits.
BottomSheet {
    id: sheet
    property var model: null
    property var step: ({})
    readonly property string kind: step.kind || ""
    readonly property alias nameField: nameField
    readonly property alias triggerBox: triggerBox
    readonly property alias expressionField: expressionField
    readonly property alias actionField: actionField
    readonly property alias channelBox: channelBox
    readonly property alias templateField: templateField
    title: "Edit step"

    function show(stepId) {
        step = model.stepDetail(stepId)
        nameField.text = step.name
        triggerBox.currentIndex = Math.max(0, ["schedule", "event", "manual"].indexOf(step.triggerKind))
        expressionField.text = step.expression
        actionField.text = step.actionId
        channelBox.currentIndex = Math.max(0, ["chat", "notification", "canvas"].indexOf(step.channel))
        templateField.text = step.template
        open()
    }
    function save() {
        model.saveStep(step.id, nameField.text, {
            triggerKind: triggerBox.currentText,
            expression: expressionField.text,
            actionId: actionField.text,
            channel: channelBox.currentText,
            template: templateField.text
        })
    }

    Connections {
        target: sheet.model
        function onStepSaved() { sheet.close() }
    }

    Text {
        text: "Edit step"
        font: Theme.textFont("titleLarge")
        color: Theme.textColors.titleLarge
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text { text: "Step name"; color: "#868E96"; font.pixelSize: 12 }
    TextField {
        id: nameField
        objectName: "stepName"
        Layout.fillWidth: true
        Accessible.role: Accessible.EditableText
        Accessible.name: "Step name"
    }
    Text { visible: sheet.kind === "trigger"; text: "Trigger kind"; color: "#868E96"; font.pixelSize: 12 }
    ComboBox {
        id: triggerBox
        objectName: "triggerKind"
        visible: sheet.kind === "trigger"
        Layout.fillWidth: true
        model: ["schedule", "event", "manual"]
        Accessible.role: Accessible.ComboBox
        Accessible.name: "Trigger kind"
    }
    Text { visible: sheet.kind === "condition"; text: "Expression"; color: "#868E96"; font.pixelSize: 12 }
    TextField {
        id: expressionField
        objectName: "expression"
        visible: sheet.kind === "condition"
        Layout.fillWidth: true
        placeholderText: "e.g. unread_count > 10"
        Accessible.role: Accessible.EditableText
        Accessible.name: "Expression"
    }
    Text { visible: sheet.kind === "action"; text: "Action id"; color: "#868E96"; font.pixelSize: 12 }
    TextField {
        id: actionField
        objectName: "actionId"
        visible: sheet.kind === "action"
        Layout.fillWidth: true
        placeholderText: "e.g. gmail:send_email or web_search"
        Accessible.role: Accessible.EditableText
        Accessible.name: "Action id"
    }
    Text { visible: sheet.kind === "output"; text: "Channel"; color: "#868E96"; font.pixelSize: 12 }
    ComboBox {
        id: channelBox
        objectName: "channel"
        visible: sheet.kind === "output"
        Layout.fillWidth: true
        model: ["chat", "notification", "canvas"]
        Accessible.role: Accessible.ComboBox
        Accessible.name: "Channel"
    }
    Text { visible: sheet.kind === "output"; text: "Message template"; color: "#868E96"; font.pixelSize: 12 }
    TextArea {
        id: templateField
        objectName: "template"
        visible: sheet.kind === "output"
        Layout.fillWidth: true
        Layout.preferredHeight: 72
        wrapMode: TextEdit.Wrap
        background: Rectangle { radius: 6; border.color: Theme.cardBorderColor; color: "transparent" }
        Accessible.role: Accessible.EditableText
        Accessible.name: "Message template"
    }
    AppButton {
        objectName: "saveStep"
        Layout.fillWidth: true
        label: "Save"
        callback: function() { sheet.save() }
        Accessible.name: "Save"
    }
}
