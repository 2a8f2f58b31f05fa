pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.skills

// A custom markdown skill: four fields, or a whole SKILL.md pasted. Saving
// stores it (and mirrors it); a failed check keeps the dialog open with its
// text under the inputs.
Dialog {
    id: dialog
    property var model: CustomSkillEditorModel {}
    readonly property alias idField: idField
    readonly property alias descriptionField: descriptionField
    readonly property alias categoryField: categoryField
    readonly property alias bodyField: bodyField
    readonly property alias pasteField: pasteField
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: model.editing ? "Edit custom skill" : "New custom skill"

    function show(skillId) {
        model.load(skillId)
        idField.text = model.skillId
        descriptionField.text = model.description
        categoryField.text = model.category
        bodyField.text = model.body
        pasteField.text = ""
        open()
    }

    // A wrapping text area whose hint wraps too (a placeholder stays on one line).
    component HintArea: TextArea {
        id: area
        property string hint: ""
        wrapMode: TextEdit.Wrap
        Accessible.description: hint
        Text {
            x: area.leftPadding
            y: area.topPadding
            width: area.width - area.leftPadding - area.rightPadding
            visible: area.length === 0 && area.preeditText === ""
            text: area.hint
            wrapMode: Text.Wrap
            font: area.font
            color: area.placeholderTextColor
            Accessible.ignored: true
        }
    }

    // A text area's height held between a few lines and a limit.
    function linesHigh(area, fewest, most) {
        const line = area.font.pixelSize > 0 ? Math.ceil(area.font.pixelSize * 1.4) : 20
        const pad = area.topPadding + area.bottomPadding
        return Math.max(fewest * line + pad, Math.min(area.implicitHeight, most * line + pad))
    }

    Connections {
        target: dialog.model
        function onSaved() { dialog.close() }
    }

    ScrollView {
        id: scroll
        // 560 wide, narrower when the window is.
        implicitWidth: Math.min(560, (dialog.parent ? dialog.parent.width : 640) - 64)
        implicitHeight: Math.min(column.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 200)
        contentWidth: availableWidth
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        ColumnLayout {
            id: column
            width: scroll.availableWidth
            spacing: 8
            RowLayout {
                spacing: 4
                ButtonBase {
                    id: formButton
                    objectName: "formMode"
                    text: "Form"
                    checkable: true
                    checked: !dialog.model.pasteMode
                    background: Rectangle {
                        radius: 8
                        color: formButton.checked ? Qt.rgba(0.424, 0.361, 0.906, 0.15) : "transparent"
                        border.color: formButton.checked ? "#6C5CE7" : Theme.cardBorderColor
                    }
                    contentItem: Text {
                        text: formButton.text
                        color: formButton.checked ? "#6C5CE7" : Theme.onSurface
                        font.pixelSize: 13
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: dialog.model.pasteMode = false
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: text
                    Accessible.checked: checked
                }
                ButtonBase {
                    id: pasteButton
                    objectName: "pasteMode"
                    text: "Paste SKILL.md"
                    checkable: true
                    checked: dialog.model.pasteMode
                    background: Rectangle {
                        radius: 8
                        color: pasteButton.checked ? Qt.rgba(0.424, 0.361, 0.906, 0.15) : "transparent"
                        border.color: pasteButton.checked ? "#6C5CE7" : Theme.cardBorderColor
                    }
                    contentItem: Text {
                        text: pasteButton.text
                        color: pasteButton.checked ? "#6C5CE7" : Theme.onSurface
                        font.pixelSize: 13
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: dialog.model.pasteMode = true
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: text
                    Accessible.checked: checked
                }
            }
            Text { visible: !dialog.model.pasteMode; text: "Skill id (kebab-case)"; color: "#868E96"; font.pixelSize: 12 }
            TextField {
                id: idField
                visible: !dialog.model.pasteMode
                enabled: !dialog.model.editing
                Layout.fillWidth: true
                placeholderText: "e.g. soap-note-physio"
                onTextChanged: dialog.model.skillId = text
                Accessible.role: Accessible.EditableText
                Accessible.name: "Skill id (kebab-case)"
            }
            Text { visible: !dialog.model.pasteMode; text: "Description (when to use)"; color: "#868E96"; font.pixelSize: 12 }
            // 2 to 4 lines; longer text scrolls inside.
            ScrollView {
                visible: !dialog.model.pasteMode
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.linesHigh(descriptionField, 2, 4)
                HintArea {
                    id: descriptionField
                    hint: "Use when the user asks to … — front-load trigger keywords."
                    onTextChanged: dialog.model.description = text
                    background: Rectangle { radius: 6; border.color: Theme.cardBorderColor; color: "transparent" }
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Description (when to use)"
                }
            }
            Text { visible: !dialog.model.pasteMode; text: "Category (optional)"; color: "#868E96"; font.pixelSize: 12 }
            TextField {
                id: categoryField
                visible: !dialog.model.pasteMode
                Layout.fillWidth: true
                placeholderText: "Healthcare / Writing / Productivity / Other"
                onTextChanged: dialog.model.category = text
                Accessible.role: Accessible.EditableText
                Accessible.name: "Category (optional)"
            }
            Text { visible: !dialog.model.pasteMode; text: "Body (markdown)"; color: "#868E96"; font.pixelSize: 12 }
            // 8 to 20 lines; longer text scrolls inside.
            ScrollView {
                visible: !dialog.model.pasteMode
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.linesHigh(bodyField, 8, 20)
                HintArea {
                    id: bodyField
                    hint: "The procedural how-to. Loaded into the system prompt on every turn for any agent that has this installed."
                    onTextChanged: dialog.model.body = text
                    background: Rectangle { radius: 6; border.color: Theme.cardBorderColor; color: "transparent" }
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Body (markdown)"
                }
            }
            Text {
                visible: dialog.model.pasteMode
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Paste a full SKILL.md (must start with --- frontmatter)."
                color: Theme.onSurface
            }
            // 12 to 28 lines; longer text scrolls inside.
            ScrollView {
                visible: dialog.model.pasteMode
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.linesHigh(pasteField, 12, 28)
                TextArea {
                    id: pasteField
                    wrapMode: TextEdit.Wrap
                    font.family: "JetBrains Mono"
                    placeholderText: "---\nname: my-skill\ndescription: Use when …\n---\n# Body markdown"
                    onTextChanged: dialog.model.pasted = text
                    background: Rectangle { radius: 6; border.color: Theme.cardBorderColor; color: "transparent" }
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Paste SKILL.md"
                }
            }
            Text {
                objectName: "editorError"
                visible: dialog.model.error !== ""
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: dialog.model.error
                color: "#E03131"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "cancelCustomSkill"
            label: "Cancel"
            variant: "text"
            enabled: !dialog.model.saving
            callback: function() { dialog.close() }
            Accessible.name: "Cancel"
        }
        AppButton {
            objectName: "saveCustomSkill"
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            label: dialog.model.saving ? "Saving…" : "Save"
            enabled: !dialog.model.saving
            callback: function() { dialog.model.save() }
            Accessible.name: "Save"
        }
    }
}
