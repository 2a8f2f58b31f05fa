pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.agents

// Creates or edits a custom role: by hand, or filled by the role designer
// from a plain description and then adjusted. Only the close button,
// "Cancel" and a save close it.
Popup {
    id: dialog
    readonly property alias model: vm
    readonly property color accent: "#6C5CE7"
    readonly property color errorColor: "#E03131"
    // The stored role's id after a save ("" after cancel or close).
    signal finished(string roleId)

    function showNew() { toolFilter.clear(); vm.openNew(); open() }
    function showEdit(roleId) { toolFilter.clear(); vm.openEdit(roleId); open() }
    // Whether the tool filter lets a tool's row show (case-insensitive part of its name).
    function toolShown(name) {
        const wanted = toolFilter.text.trim().toLowerCase()
        return wanted === "" || name.toLowerCase().indexOf(wanted) >= 0
    }
    function anyToolShown(names) {
        for (let i = 0; i < names.length; ++i)
            if (toolShown(names[i])) return true
        return false
    }
    function dismiss() { vm.close(); close(); finished("") }

    modal: true
    closePolicy: Popup.NoAutoClose
    parent: T.Overlay.overlay
    width: Math.min(640, (parent ? parent.width : 640) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 800) * 0.9)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    background: Rectangle { radius: 16; color: Theme.cardColor }

    CustomRoleBuilderViewModel {
        id: vm
        onSaved: function(roleId) {
            if (!dialog.opened) return
            vm.close()
            dialog.close()
            dialog.finished(roleId)
        }
    }

    component FieldLabel: ColumnLayout {
        id: fieldLabel
        property string label: ""
        property string help: ""
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: fieldLabel.label
            font.bold: true
            font.pixelSize: 14
            color: Theme.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: fieldLabel.help
            font.pixelSize: 12
            color: "#868E96"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        implicitHeight: header.implicitHeight + body.contentHeight + footer.implicitHeight + 48
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: header.title

        RowLayout {
            id: header
            readonly property string title: vm.editing ? "Edit role" : "Create custom role"
            Layout.fillWidth: true
            Layout.margins: 20
            Text {
                Layout.fillWidth: true
                text: header.title
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppButton {
                objectName: "builderClose"
                label: "\u2715"
                variant: "icon"
                tint: Theme.ink
                callback: vm.saving ? null : function() { dialog.dismiss() }
                Accessible.name: "Close"
            }
        }

        Flickable {
            id: body
            objectName: "builderBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            contentHeight: form.implicitHeight + 8
            clip: true
            ColumnLayout {
                id: form
                objectName: "builderForm"
                x: 20
                width: body.width - 40
                spacing: 16

                // The assist panel.
                Rectangle {
                    Layout.fillWidth: true
                    radius: 12
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.08)
                    implicitHeight: assist.implicitHeight + 24
                    ColumnLayout {
                        id: assist
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            Accessible.role: Accessible.Button
                            Accessible.name: "Generate from a description"
                            Accessible.onPressAction: vm.assistExpanded = !vm.assistExpanded
                            TapHandler { onTapped: vm.assistExpanded = !vm.assistExpanded }
                            SolvaneIcon { name: "sparkle"; size: 18; color: dialog.accent; Accessible.ignored: true }
                            Text {
                                Layout.fillWidth: true
                                text: "Generate from a description"
                                font.bold: true
                                font.pixelSize: 14
                                color: Theme.onSurface
                            }
                            Text {
                                text: vm.assistExpanded ? "\u25B4" : "\u25BE"
                                font.pixelSize: 16
                                color: "#868E96"
                            }
                        }
                        Text {
                            visible: vm.assistExpanded
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: "Describe the role in plain English. The AI picks a curated tool subset and fills in the form below \u2014 you can edit anything before saving."
                            font.pixelSize: 13
                            color: Theme.onSurface
                        }
                        Rectangle {
                            visible: vm.assistExpanded && !vm.hasRealLlm
                            objectName: "noKeyWarning"
                            Layout.fillWidth: true
                            radius: 8
                            color: "#FFF4E6"
                            border.color: "#FFC078"
                            implicitHeight: warning.implicitHeight + 16
                            RowLayout {
                                id: warning
                                anchors.fill: parent
                                anchors.margins: 8
                                Text { text: "\u26A0"; color: "#E8590C"; font.pixelSize: 16 }
                                Text {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    text: "No LLM API key configured. Generation will fail \u2014 paste a key in Settings \u2192 AI Provider first."
                                    font.pixelSize: 12
                                    color: "#862E9C"
                                    Accessible.role: Accessible.AlertMessage
                                    Accessible.name: text
                                }
                            }
                        }
                        TextArea {
                            id: aiPrompt
                            objectName: "aiPrompt"
                            visible: vm.assistExpanded
                            Layout.fillWidth: true
                            Layout.preferredHeight: 64
                            wrapMode: TextEdit.Wrap
                            enabled: !vm.generating
                            text: vm.aiPrompt
                            placeholderText: "e.g. A research assistant that reads academic papers and writes 200-word summaries with citations."
                            onTextChanged: if (text !== vm.aiPrompt) vm.aiPrompt = text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: "Role description for the AI"
                            background: Rectangle { radius: 8; color: "white"; border.color: Theme.line }
                        }
                        Text {
                            visible: vm.assistExpanded && vm.generateError !== ""
                            objectName: "generateError"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: vm.generateError
                            textFormat: Text.PlainText
                            color: dialog.errorColor
                            font.pixelSize: 12
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                        AppButton {
                            visible: vm.assistExpanded
                            objectName: "generateButton"
                            Layout.alignment: Qt.AlignRight
                            label: vm.generating ? "Generating\u2026" : "Generate"
                            // Without a key the designer could not run: nothing is offered.
                            callback: vm.generating || !vm.hasRealLlm ? null : function() { vm.generate() }
                            BusyIndicator {
                                visible: vm.generating
                                running: visible
                                width: 18; height: 18
                                anchors.left: parent.left
                                anchors.leftMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }

                FieldLabel {
                    label: "Title"
                    help: "A short name shown in the role picker \u2014 e.g. \"Research lead\", \"Dictation typist\"."
                }
                TextField {
                    objectName: "titleField"
                    Layout.fillWidth: true
                    text: vm.name
                    placeholderText: "Title"
                    onTextChanged: if (text !== vm.name) vm.name = text
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Title"
                }

                FieldLabel {
                    label: "One-line description"
                    help: "Shown on the role card. Active voice \u2014 what this agent does, not what it is."
                }
                TextField {
                    objectName: "descriptionField"
                    Layout.fillWidth: true
                    text: vm.description
                    placeholderText: "Reads academic papers and writes short summaries with citations."
                    onTextChanged: if (text !== vm.description) vm.description = text
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "One-line description"
                }

                FieldLabel { label: "Icon"; help: "Pick an icon for the role card." }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: vm.iconNames
                        delegate: ButtonBase {
                            id: chip
                            required property string modelData
                            objectName: "icon_" + modelData
                            checkable: true
                            checked: vm.iconName === modelData
                            onClicked: vm.iconName = modelData
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData
                            Accessible.checked: checked
                            Accessible.onPressAction: vm.iconName = modelData
                            contentItem: Row {
                                spacing: 6
                                RoleIcon {
                                    iconName: chip.modelData
                                    size: 16
                                    color: chip.checked ? "white" : dialog.accent
                                }
                                Text {
                                    text: chip.modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: chip.checked ? "white" : Theme.onSurface
                                }
                            }
                            background: Rectangle {
                                radius: 16
                                color: chip.checked ? dialog.accent : "#F1F3F5"
                            }
                        }
                    }
                }

                FieldLabel {
                    label: "Tools (" + vm.enabledTools.length + " selected)"
                    help: "Pick the tools this agent should have. Aim for 5-15 \u2014 too many and the model gets overwhelmed choosing which to call."
                }
                // Narrows the rows shown; ticked tools stay ticked while hidden.
                TextField {
                    id: toolFilter
                    objectName: "toolFilter"
                    Layout.fillWidth: true
                    placeholderText: "Filter tools"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Filter tools"
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(360, tools.contentHeight + 16)
                    radius: 10
                    border.color: Theme.line
                    color: "transparent"
                    Flickable {
                        id: tools
                        anchors.fill: parent
                        anchors.margins: 8
                        contentHeight: groups.implicitHeight
                        clip: true
                        ColumnLayout {
                            id: groups
                            width: tools.width
                            spacing: 2
                            Repeater {
                                model: vm.toolGroups
                                delegate: ColumnLayout {
                                    id: group
                                    required property var model
                                    Layout.fillWidth: true
                                    visible: dialog.anyToolShown(group.model.tools)
                                    spacing: 0
                                    Text {
                                        text: group.model.prefix
                                        font.bold: true
                                        font.pixelSize: 13
                                        color: dialog.accent
                                        topPadding: 6
                                        Accessible.role: Accessible.Heading
                                        Accessible.name: text
                                    }
                                    Repeater {
                                        model: group.model.tools
                                        delegate: CheckBox {
                                            required property string modelData
                                            objectName: "tool_" + modelData
                                            visible: dialog.toolShown(modelData)
                                            text: modelData
                                            checked: vm.selectedTools[modelData] === true
                                            onToggled: vm.setToolSelected(modelData, checked)
                                            padding: 2
                                            Accessible.role: Accessible.CheckBox
                                            Accessible.name: modelData
                                            Accessible.checked: checked
                                            Accessible.onPressAction: vm.setToolSelected(modelData, !checked)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                FieldLabel {
                    label: "Boundaries (optional)"
                    help: "Up to 3 short imperative guardrails the agent will be reminded of."
                }
                Repeater {
                    model: 3
                    delegate: TextField {
                        required property int index
                        objectName: "boundary" + (index + 1)
                        Layout.fillWidth: true
                        text: vm.boundaries[index]
                        placeholderText: "Boundary " + (index + 1)
                        onTextChanged: if (text !== vm.boundaries[index]) vm.setBoundary(index, text)
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Boundary " + (index + 1)
                    }
                }
            }
        }

        ColumnLayout {
            id: footer
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 8
            Text {
                objectName: "saveNote"
                visible: !vm.canSave
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Fill in title, description, and pick at least one tool to save."
                color: dialog.errorColor
                font.pixelSize: 12
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                AppButton {
                    objectName: "builderCancel"
                    label: "Cancel"
                    variant: "text"
                    callback: vm.saving ? null : function() { dialog.dismiss() }
                }
                AppButton {
                    objectName: "builderSave"
                    label: vm.editing ? "Save changes" : "Create role"
                    callback: vm.canSave && !vm.saving ? function() { vm.save() } : null
                }
            }
        }
    }
}
