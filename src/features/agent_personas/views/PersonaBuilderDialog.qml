pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell

// Creates or edits a custom persona, by hand or drafted by the persona
// designer from a free description. Only its buttons close it.
Popup {
    id: dialog
    readonly property alias model: vm
    readonly property color errorColor: "#E03131"
    // The stored persona's id after a save ("" after cancel).
    signal finished(string personaId)

    function showNew() { vm.openNew(); open() }
    function showEdit(personaId) { vm.openEdit(personaId); open() }
    function dismiss() { vm.close(); close(); finished("") }

    modal: true
    closePolicy: Popup.NoAutoClose
    parent: T.Overlay.overlay
    width: Math.min(600, (parent ? parent.width : 600) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 800) * 0.9)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    background: Rectangle { radius: 16; color: Theme.cardColor }

    PersonaBuilderViewModel {
        id: vm
        onSaved: function(personaId) {
            if (!dialog.opened) return
            vm.close()
            dialog.close()
            dialog.finished(personaId)
        }
    }

    component Field: TextField {
        id: field
        property string label: ""
        Layout.fillWidth: true
        placeholderText: label
        Accessible.role: Accessible.EditableText
        Accessible.name: field.label
    }

    ColumnLayout {
        anchors.fill: parent
        implicitHeight: title.implicitHeight + body.contentHeight + footer.implicitHeight + 60
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        Text {
            id: title
            Layout.fillWidth: true
            Layout.margins: 20
            text: vm.editing ? "Edit persona" : "Create custom persona"
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Flickable {
            id: body
            objectName: "personaBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            contentHeight: form.implicitHeight + 8
            clip: true
            ColumnLayout {
                id: form
                objectName: "personaForm"
                x: 20
                width: body.width - 40
                spacing: 10

                // The designer: offered only while a provider key is stored.
                Rectangle {
                    Layout.fillWidth: true
                    radius: 12
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.08)
                    implicitHeight: assist.implicitHeight + 24
                    ColumnLayout {
                        id: assist
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        Text {
                            text: "Describe a persona"
                            font.bold: true
                            font.pixelSize: 14
                            color: Theme.onSurface
                        }
                        Text {
                            visible: !vm.hasRealLlm
                            objectName: "personaNoKey"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: "Add an AI provider key in Settings \u2192 AI Provider to draft a persona from a description."
                            font.pixelSize: 12
                            color: "#868E96"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        TextArea {
                            objectName: "personaDescription"
                            visible: vm.hasRealLlm
                            Layout.fillWidth: true
                            Layout.preferredHeight: 56
                            wrapMode: TextEdit.Wrap
                            enabled: !vm.busy
                            text: vm.description
                            placeholderText: "e.g. A laid-back surf coach who keeps things positive."
                            onTextChanged: if (text !== vm.description) vm.description = text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: "Persona description for the AI"
                            background: Rectangle { radius: 8; color: "white"; border.color: Theme.line }
                        }
                        Text {
                            objectName: "personaError"
                            visible: vm.error !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: vm.error
                            color: dialog.errorColor
                            font.pixelSize: 12
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                        AppButton {
                            objectName: "personaGenerate"
                            visible: vm.hasRealLlm
                            Layout.alignment: Qt.AlignRight
                            label: vm.busy ? "Generating\u2026" : "Generate"
                            callback: vm.busy ? null : function() { vm.generate() }
                        }
                    }
                }

                Field {
                    objectName: "personaName"
                    label: "Name"
                    text: vm.name
                    onTextChanged: if (text !== vm.name) vm.name = text
                }
                Field {
                    objectName: "personaShortDescription"
                    label: "Short description"
                    text: vm.shortDescription
                    onTextChanged: if (text !== vm.shortDescription) vm.shortDescription = text
                }
                TextArea {
                    objectName: "personaVoice"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    wrapMode: TextEdit.Wrap
                    text: vm.voiceGuidance
                    placeholderText: "Voice guidance"
                    onTextChanged: if (text !== vm.voiceGuidance) vm.voiceGuidance = text
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Voice guidance"
                    background: Rectangle { radius: 8; color: "white"; border.color: Theme.line }
                }
                Repeater {
                    model: 5
                    delegate: Field {
                        required property int index
                        objectName: "personaExample" + (index + 1)
                        label: "Example message " + (index + 1)
                        text: vm.examples[index]
                        onTextChanged: if (text !== vm.examples[index]) vm.setExample(index, text)
                    }
                }
                Field {
                    objectName: "personaTags"
                    label: "Tags (comma separated)"
                    text: vm.tags
                    onTextChanged: if (text !== vm.tags) vm.tags = text
                }
                RowLayout {
                    Text { text: "Gender"; color: Theme.onSurface }
                    ComboBox {
                        objectName: "personaGender"
                        model: vm.genders
                        currentIndex: vm.genderIndex
                        onActivated: function(index) { vm.gender = vm.genders[index] }
                        Accessible.role: Accessible.ComboBox
                        Accessible.name: "Gender"
                    }
                }
            }
        }

        RowLayout {
            id: footer
            Layout.fillWidth: true
            Layout.margins: 20
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "personaCancel"
                label: "Cancel"
                variant: "text"
                callback: vm.saving ? null : function() { dialog.dismiss() }
            }
            AppButton {
                objectName: "personaSave"
                label: vm.editing ? "Save changes" : "Create persona"
                callback: vm.canSave && !vm.saving ? function() { vm.save() } : null
            }
        }
    }
}
