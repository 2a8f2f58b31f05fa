pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell

// Chooses an agent's persona: "No persona", the ten built-in personas and
// the user's own, which can be made, edited and deleted here.
Popup {
    id: picker
    property alias agentId: vm.agentId
    readonly property alias model: vm
    readonly property alias builder: builder
    // The chosen persona id ("__none__" for none).
    signal chosen(string personaId)

    function choose(personaId) {
        vm.choose(personaId)
        close()
        chosen(personaId)
    }

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: T.Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 32)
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
        width: Math.min(400, picker.width - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: "Delete persona?"
            Text {
                text: "Delete persona?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "\"" + (confirmDelete.persona ? confirmDelete.persona.displayName : "") + "\" will be removed."
                color: Theme.onSurface
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    text: "Cancel"; flat: true
                    onClicked: confirmDelete.close()
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: confirmDelete.close()
                }
                AppButton {
                    label: "Delete"
                    callback: function() { vm.deletePersona(confirmDelete.persona.id); confirmDelete.close() }
                }
            }
        }
    }

    readonly property var entries: {
        let out = [{ id: "__none__", displayName: "No persona", shortDescription: "Speaks with its tone settings only.",
                     example: "", custom: false, selected: vm.agentPersonaId === "__none__" }]
        out.push({ heading: "Built-in personas" })
        for (const p of vm.builtInPersonas) out.push(p)
        out.push({ heading: "Your personas" })
        for (const c of vm.customPersonas) out.push(c)
        out.push({ create: true })
        return out
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Accessible.role: Accessible.Dialog
        Accessible.name: "Choose a persona"
        Text {
            Layout.margins: 20
            Layout.bottomMargin: 0
            text: "Choose a persona"
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ListView {
            id: list
            objectName: "personaList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: picker.entries
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool isHeading: modelData.heading !== undefined
                readonly property bool isCreate: modelData.create === true
                x: 20
                width: list.width - 40
                height: isHeading ? heading.implicitHeight + 8 : isCreate ? createTile.implicitHeight : card.implicitHeight
                Text {
                    id: heading
                    visible: row.isHeading
                    topPadding: 8
                    text: row.isHeading ? row.modelData.heading : ""
                    font: Theme.textFont("titleSmall")
                    color: Theme.textColors.titleSmall
                }
                Rectangle {
                    id: createTile
                    objectName: row.isCreate ? "createPersona" : ""
                    visible: row.isCreate
                    width: row.width
                    implicitHeight: 52
                    radius: 12
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.08)
                    Accessible.role: Accessible.Button
                    Accessible.name: "Create custom persona"
                    Accessible.onPressAction: { builder.creating = true; builder.showNew() }
                    TapHandler { onTapped: { builder.creating = true; builder.showNew() } }
                    Text {
                        anchors.centerIn: parent
                        text: "Create custom persona"
                        font: Theme.textFont("titleSmall")
                        color: "#6C5CE7"
                    }
                }
                Rectangle {
                    id: card
                    objectName: !row.isHeading && !row.isCreate ? "persona_" + row.modelData.id : ""
                    visible: !row.isHeading && !row.isCreate
                    width: row.width
                    implicitHeight: cardBody.implicitHeight + 20
                    radius: 12
                    color: row.modelData.selected === true ? Qt.rgba(0.424, 0.361, 0.906, 0.08) : "#F1F3F5"
                    Accessible.role: Accessible.Button
                    Accessible.name: row.modelData.displayName || ""
                    Accessible.onPressAction: picker.choose(row.modelData.id)
                    TapHandler { onTapped: picker.choose(row.modelData.id) }
                    RowLayout {
                        id: cardBody
                        anchors.fill: parent
                        anchors.margins: 10
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                text: row.modelData.displayName || ""
                                textFormat: Text.PlainText
                                font: Theme.textFont("titleSmall")
                                color: "#212529"
                            }
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: row.modelData.shortDescription || ""
                                textFormat: Text.PlainText
                                font: Theme.textFont("bodySmall")
                                color: "#868E96"
                            }
                        }
                        Button {
                            visible: row.modelData.custom === true
                            text: "Edit"
                            flat: true
                            onClicked: { builder.creating = false; builder.showEdit(row.modelData.id) }
                            Accessible.role: Accessible.Button
                            Accessible.name: "Edit " + (row.modelData.displayName || "")
                        }
                        Button {
                            visible: row.modelData.custom === true
                            text: "Delete"
                            flat: true
                            onClicked: { confirmDelete.persona = row.modelData; confirmDelete.open() }
                            Accessible.role: Accessible.Button
                            Accessible.name: "Delete " + (row.modelData.displayName || "")
                        }
                    }
                }
            }
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            text: "Cancel"
            flat: true
            onClicked: picker.close()
            Accessible.role: Accessible.Button
            Accessible.name: text
        }
    }
}
