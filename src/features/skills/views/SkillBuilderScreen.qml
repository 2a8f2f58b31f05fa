pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import "SkillIconName.js" as Icons
import Corvanell.shared.qml
import Corvanell.features.skills

// "/skills/builder/:skillId": one custom skill's name, description and
// steps, saved as they change; a run by hand from the play button.
Page {
    id: screen
    objectName: "skillBuilder"
    property string skillId: ""
    property var model: SkillBuilderModel { skillId: screen.skillId }
    readonly property color accent: "#6C5CE7"
    readonly property color grey: "#868E96"
    background: Rectangle { color: Theme.pageBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: "Skill builder"

    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8 + App.menuButtonInset
            anchors.rightMargin: 8
            spacing: 8
            AppButton {
                objectName: "builderBack"
                label: "\u2190"
                variant: "icon"
                glyphSize: 20
                tint: Theme.ink
                callback: function() { App.smartBack("/skills") }
                Accessible.name: "Back"
            }
            Text {
                objectName: "builderTitle"
                Layout.fillWidth: true
                text: screen.model.found ? screen.model.name : "Skill builder"
                elide: Text.ElideRight
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppButton {
                objectName: "runSkill"
                visible: screen.model.found
                enabled: !screen.model.running
                variant: "icon"
                iconName: "play"
                tint: screen.accent
                callback: function() { screen.model.run() }
                ToolTip.visible: hovered
                ToolTip.text: "Run skill manually"
                Accessible.name: "Run skill manually"
            }
            AppButton {
                objectName: "deleteSkill"
                visible: screen.model.found
                variant: "icon"
                label: "\u2715"
                glyphSize: 16
                tint: "#E03131"
                callback: function() { screen.model.deleteSkill() }
                ToolTip.visible: hovered
                ToolTip.text: "Delete skill"
                Accessible.name: "Delete skill"
            }
        }
    }

    Text {
        objectName: "skillNotFound"
        anchors.centerIn: parent
        visible: !screen.model.found
        text: "Skill not found"
        color: Theme.onSurface
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Flickable {
        id: stepList
        objectName: "stepList"
        anchors.fill: parent
        visible: screen.model.found
        clip: true
        contentWidth: width
        contentHeight: flow.implicitHeight + 96
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: flow
            width: stepList.width
            spacing: 8
            Rectangle {
                Layout.fillWidth: true
                Layout.margins: 16
                Layout.bottomMargin: 0
                implicitHeight: meta.implicitHeight + 32
                radius: 14
                color: Theme.cardColor
                border.color: Theme.cardBorderColor
                ColumnLayout {
                    id: meta
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    Text { text: "Skill name"; color: screen.grey; font.pixelSize: 12 }
                    TextField {
                        id: nameField
                        objectName: "skillName"
                        Layout.fillWidth: true
                        Component.onCompleted: text = screen.model.name
                        onTextEdited: screen.model.setName(text)
                        // Follows changes made elsewhere, never while typed in.
                        Connections {
                            target: screen.model
                            function onChanged() {
                                if (!nameField.activeFocus) nameField.text = screen.model.name
                            }
                        }
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Skill name"
                    }
                    Text { text: "Description"; color: screen.grey; font.pixelSize: 12 }
                    TextArea {
                        id: descriptionField
                        objectName: "skillDescription"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(56, implicitHeight)
                        wrapMode: TextEdit.Wrap
                        Component.onCompleted: text = screen.model.description
                        onTextChanged: if (activeFocus) screen.model.setDescription(text)
                        Connections {
                            target: screen.model
                            function onChanged() {
                                if (!descriptionField.activeFocus) descriptionField.text = screen.model.description
                            }
                        }
                        background: Rectangle { radius: 6; border.color: Theme.cardBorderColor; color: "transparent" }
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Description"
                    }
                }
            }
            Text {
                Layout.leftMargin: 16
                text: "Flow"
                font: Theme.textFont("titleMedium")
                color: Theme.textColors.titleMedium
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle {
                objectName: "noSteps"
                visible: screen.model.steps.count === 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: 96
                radius: 14
                color: Theme.cardColor
                border.color: Theme.cardBorderColor
                ColumnLayout {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    SolvaneIcon { Layout.alignment: Qt.AlignHCenter; name: "sparkle"; size: 28; color: screen.accent; Accessible.ignored: true }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "Start with a trigger — something that kicks this off."
                        color: screen.grey
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        Repeater {
            id: stepRepeater
            model: screen.model.steps
            delegate: ItemDelegate {
            id: stepCard
            required property var model
            required property int index
            // While its handle is dragged the card follows the pointer; the
            // drop moves the step to where the card's middle lies.
            property real dragOffset: 0
            property bool dragging: false
            objectName: "step_" + stepCard.index
            z: dragging ? 10 : 0
            opacity: dragging ? 0.9 : 1
            transform: Translate { y: stepCard.dragOffset }
            function drop() {
                const middle = stepCard.y + stepCard.dragOffset + stepCard.height / 2
                let before = 0
                for (let i = 0; i < stepRepeater.count; ++i) {
                    const other = stepRepeater.itemAt(i)
                    if (i !== stepCard.index && other && other.y + other.height / 2 < middle)
                        ++before
                }
                const from = stepCard.index
                stepCard.dragOffset = 0
                // The list's convention: a later place counts the card itself.
                if (before !== from)
                    screen.model.moveStep(from, before > from ? before + 1 : before)
            }
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            onClicked: editor.show(stepCard.model.id)
            background: Rectangle { radius: 14; color: Theme.cardColor; border.color: Theme.cardBorderColor }
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: Icons.stepTint(stepCard.model.kind)
                    SolvaneIcon {
                        anchors.centerIn: parent
                        name: Icons.forStep(stepCard.model.kind)
                        size: 20
                        color: Icons.stepColor(stepCard.model.kind)
                        Accessible.ignored: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { Layout.fillWidth: true; text: stepCard.model.name; elide: Text.ElideRight; font: Theme.textFont("titleSmall"); color: Theme.textColors.titleSmall }
                    Text {
                        Layout.fillWidth: true
                        text: stepCard.model.summary
                        elide: Text.ElideRight
                        font: Theme.textFont("bodySmall")
                        color: screen.grey
                    }
                }
                AppButton {
                    objectName: "moveUp_" + stepCard.index
                    variant: "icon"
                    label: "\u2191"
                    glyphSize: 16
                    tint: screen.grey
                    enabled: stepCard.index > 0
                    callback: function() { screen.model.moveStep(stepCard.index, stepCard.index - 1) }
                    Accessible.name: "Move " + stepCard.model.name + " up"
                }
                AppButton {
                    objectName: "moveDown_" + stepCard.index
                    variant: "icon"
                    label: "\u2193"
                    glyphSize: 16
                    tint: screen.grey
                    enabled: stepCard.index < screen.model.steps.count - 1
                    callback: function() { screen.model.moveStep(stepCard.index, stepCard.index + 2) }
                    Accessible.name: "Move " + stepCard.model.name + " down"
                }
                AppButton {
                    objectName: "removeStep_" + stepCard.index
                    variant: "icon"
                    label: "\u2715"
                    glyphSize: 14
                    tint: "#E03131"
                    callback: function() { screen.model.removeStep(stepCard.model.id) }
                    Accessible.name: "Remove " + stepCard.model.name
                }
                Item {
                    objectName: "dragHandle_" + stepCard.index
                    implicitWidth: 32
                    implicitHeight: 32
                    Accessible.role: Accessible.Grip
                    Accessible.name: "Drag to reorder " + stepCard.model.name
                    Text {
                        anchors.centerIn: parent
                        text: "\u2261"
                        font.pixelSize: 22
                        color: stepCard.dragging ? screen.accent : screen.grey
                        Accessible.ignored: true
                    }
                    MouseArea {
                        property real startY: 0
                        anchors.fill: parent
                        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                        // The list must not take the drag for a scroll.
                        preventStealing: true
                        onPressed: (mouse) => {
                            startY = mapToItem(flow, mouse.x, mouse.y).y
                            stepCard.dragging = true
                        }
                        onPositionChanged: (mouse) => {
                            stepCard.dragOffset = mapToItem(flow, mouse.x, mouse.y).y - startY
                        }
                        onReleased: {
                            stepCard.dragging = false
                            stepCard.drop()
                        }
                        onCanceled: {
                            stepCard.dragging = false
                            stepCard.dragOffset = 0
                        }
                    }
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: stepCard.model.name
            Accessible.description: stepCard.model.summary
        }
        }
        }
    }

    AppButton {
        objectName: "addStep"
        visible: screen.model.found
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        label: "+  Add step"
        callback: function() { addSheet.open() }
        Accessible.name: "Add step"
    }

    BottomSheet {
        id: addSheet
        objectName: "addStepSheet"
        title: "Add step"
        Connections {
            target: screen.model
            function onStepAdded() { addSheet.close() }
        }
        Repeater {
            model: ["Trigger", "Condition", "Action", "Output"]
            delegate: ItemDelegate {
                id: addRow
                required property string modelData
                objectName: "add" + addRow.modelData
                Layout.fillWidth: true
                text: "Add " + addRow.modelData.toLowerCase()
                icon.source: ""
                onClicked: screen.model.addStep(addRow.modelData.toLowerCase())
                contentItem: RowLayout {
                    spacing: 12
                    SolvaneIcon {
                        name: Icons.forStep(addRow.modelData.toLowerCase())
                        size: 20
                        color: Icons.stepColor(addRow.modelData.toLowerCase())
                        Accessible.ignored: true
                    }
                    Text { Layout.fillWidth: true; text: addRow.text; color: Theme.onSurface }
                }
                Accessible.role: Accessible.Button
                Accessible.name: addRow.text
            }
        }
    }

    SkillStepEditorSheet {
        id: editor
        objectName: "stepEditor"
        model: screen.model
    }

    Dialog {
        id: runDialog
        objectName: "runDialog"
        property string body: ""
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 480)
        modal: true
        standardButtons: Dialog.Close
        ScrollView {
            Accessible.role: Accessible.Dialog
            Accessible.name: runDialog.title
            implicitHeight: Math.min(runText.implicitHeight, 320)
            TextArea {
                id: runText
                objectName: "runOutput"
                readOnly: true
                wrapMode: TextEdit.Wrap
                text: runDialog.body
                background: null
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Connections {
            target: screen.model
            function onRunFinished(title, text) {
                runDialog.title = title
                runDialog.body = text
                runDialog.open()
            }
        }
    }
}
