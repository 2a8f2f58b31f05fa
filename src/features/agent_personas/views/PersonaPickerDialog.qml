pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.agent_personas
import Corvanell.features.agents

// Chooses an agent's persona: "No persona", the ten built-in personas and
// the user's own, which can be made, edited and deleted here.
Popup {
    id: picker
    property alias agentId: vm.agentId
    // The persona id the picker was opened with ("" or "__none__": none).
    property string currentId: vm.agentPersonaId
    readonly property alias model: vm
    readonly property alias builder: builder
    readonly property alias deleteConfirm: confirmDelete
    // The chosen persona id ("__none__" for none).
    signal chosen(string personaId)

    function show(personaId) {
        currentId = personaId || ""
        open()
    }
    function choose(personaId) {
        vm.choose(personaId)
        close()
        chosen(personaId)
    }
    function isSelected(id) {
        return id === "__none__" ? (currentId === "" || currentId === "__none__") : id === currentId
    }

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: T.Overlay.overlay
    width: Math.min(640, (parent ? parent.width : 640) - 32)
    height: (parent ? parent.height : 800) * 0.85
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    background: Rectangle { radius: 16; color: Theme.cardColor }

    PersonaPickerViewModel { id: vm }

    // A persona made here becomes the choice at once.
    PersonaBuilderDialog {
        id: builder
        property bool creating: false
        onFinished: function(personaId) {
            if (creating && personaId !== "" && picker.opened) picker.choose(personaId)
        }
    }

    Popup {
        id: confirmDelete
        property var persona: null
        parent: T.Overlay.overlay
        modal: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(420, picker.width - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        readonly property string title: "Delete \"" + (persona ? persona.displayName : "") + "\"?"
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: confirmDelete.title
            Text {
                Layout.fillWidth: true
                text: confirmDelete.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Custom personas are stored locally on this device. Deleting cannot be undone — agents currently using this persona will fall back to no-persona behaviour."
                color: Theme.onSurface
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AppButton {
                    label: "Cancel"
                    variant: "text"
                    callback: function() { confirmDelete.close() }
                }
                AppButton {
                    label: "Delete"
                    fill: Theme.error
                    callback: function() {
                        if (picker.opened && confirmDelete.persona) vm.deletePersona(confirmDelete.persona.id)
                        confirmDelete.close()
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: "Choose a persona"
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            Layout.rightMargin: 8
            Text {
                Layout.fillWidth: true
                text: "Choose a persona"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppButton {
                objectName: "closePersonaPicker"
                variant: "icon"
                label: "\u2715"
                tint: Theme.onSurface
                callback: function() { picker.close() }
                ToolTip.text: "Close"
                ToolTip.visible: hovered
                Accessible.name: "Close"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorderColor }
        ListView {
            id: list
            objectName: "personaList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            clip: true
            spacing: 8
            model: vm.entries
            delegate: Item {
                id: row
                required property var model
                required property int index
                readonly property bool isHeading: row.model.kind === "heading"
                readonly property bool isCreate: row.model.kind === "create"
                readonly property bool isEmpty: row.model.kind === "empty"
                readonly property bool isCard: !isHeading && !isCreate && !isEmpty
                readonly property bool selected: isCard && picker.isSelected(row.model.id)
                // A removed line is gone at once, before its item is deleted.
                visible: row.index >= 0
                x: 20
                width: list.width - 40
                height: isHeading ? heading.implicitHeight : isCreate ? createTile.implicitHeight
                        : isEmpty ? emptyLine.implicitHeight : card.implicitHeight
                Text {
                    id: heading
                    visible: row.isHeading
                    topPadding: 8
                    text: row.isHeading ? row.model.heading.toUpperCase() : ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.8
                    color: "#868E96"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    id: emptyLine
                    visible: row.isEmpty
                    width: row.width
                    wrapMode: Text.WordWrap
                    text: "You haven't built any custom personas yet. Tap \"Create custom persona\" below to add one."
                    color: "#868E96"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Rectangle {
                    id: createTile
                    objectName: row.isCreate ? "createPersona" : ""
                    visible: row.isCreate
                    width: row.width
                    implicitHeight: createBody.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.08)
                    Accessible.role: Accessible.Button
                    Accessible.name: "Create custom persona"
                    Accessible.onPressAction: { builder.creating = true; builder.showNew() }
                    TapHandler { onTapped: { builder.creating = true; builder.showNew() } }
                    RowLayout {
                        id: createBody
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 12
                        Text { text: "+"; font.pixelSize: 22; color: "#6C5CE7" }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                text: "Create custom persona"
                                font: Theme.textFont("titleSmall")
                                color: "#6C5CE7"
                            }
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: "Build your own from scratch — guided fields with examples and voice picker."
                                font: Theme.textFont("bodySmall")
                                color: "#868E96"
                            }
                        }
                    }
                }
                Rectangle {
                    id: card
                    objectName: row.isCard ? "persona_" + row.model.id : ""
                    visible: row.isCard
                    width: row.width
                    implicitHeight: cardBody.implicitHeight + 24
                    radius: 12
                    color: row.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "#F8F9FA"
                    border.width: row.selected ? 2 : 1
                    border.color: row.selected ? Theme.primary : "#E9ECEF"
                    Accessible.role: Accessible.Button
                    Accessible.name: (row.model.displayName || "") + (row.selected ? ", selected" : "")
                    Accessible.onPressAction: picker.choose(row.model.id)
                    TapHandler { onTapped: picker.choose(row.model.id) }
                    ColumnLayout {
                        id: cardBody
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                text: row.model.displayName || ""
                                textFormat: Text.PlainText
                                font: Theme.textFont("titleSmall")
                                color: "#212529"
                            }
                            Text {
                                objectName: row.selected ? "selectedMark" : ""
                                visible: row.selected
                                text: "\u2713"
                                color: Theme.primary
                                font.bold: true
                            }
                            Item { Layout.fillWidth: true }
                            AppButton {
                                visible: row.model.custom === true
                                variant: "icon"
                                label: "\u270E"
                                tint: Theme.onSurface
                                callback: function() { builder.creating = false; builder.showEdit(row.model.id) }
                                ToolTip.text: "Edit"
                                ToolTip.visible: hovered
                                Accessible.name: "Edit"
                            }
                            AppButton {
                                visible: row.model.custom === true
                                variant: "icon"
                                label: "Delete"
                                tint: Theme.onSurface
                                callback: function() { confirmDelete.persona = vm.entries.get(row.index); confirmDelete.open() }
                                ToolTip.text: "Delete"
                                ToolTip.visible: hovered
                                contentItem: Item {
                                    implicitWidth: 20
                                    implicitHeight: 20
                                    AgentSettingsIcon { anchors.centerIn: parent; name: "trash" }
                                }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: row.model.shortDescription || ""
                            textFormat: Text.PlainText
                            font: Theme.textFont("bodySmall")
                            color: "#495057"
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: (row.model.example || "").length > 0
                            wrapMode: Text.WordWrap
                            text: "\u201C" + (row.model.example || "") + "\u201D"
                            textFormat: Text.PlainText
                            font.italic: true
                            font.pixelSize: 12
                            color: "#868E96"
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            visible: chips.count > 0
                            Repeater {
                                id: chips
                                model: row.isCard ? ((row.model.genderChip ? [row.model.genderChip] : [])
                                                     .concat(row.model.tags || [])) : []
                                delegate: Rectangle {
                                    id: chip
                                    required property string modelData
                                    required property int index
                                    readonly property bool accent: index === 0 && (row.model.genderChip || "") !== ""
                                    implicitWidth: chipText.implicitWidth + 16
                                    implicitHeight: chipText.implicitHeight + 6
                                    radius: height / 2
                                    color: accent ? Qt.rgba(0.424, 0.361, 0.906, 0.14) : "#F1F3F5"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: chip.modelData
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: chip.modelData
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: chip.accent ? "#6C5CE7" : "#495057"
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
