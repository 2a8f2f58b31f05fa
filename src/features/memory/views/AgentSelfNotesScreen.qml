pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.memory

// One agent's self-notes in their four sections: add, edit, pin, unpin and
// delete notes, or reset them all. Every change goes through the store and
// the rows show what is stored.
Rectangle {
    id: screen
    property string agentId
    readonly property alias model: vm
    readonly property bool menuShown: App.widthClass(width) < 2
    readonly property color muted: "#868E96"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: vm.title

    AgentSelfNotesModel { id: vm; agentId: screen.agentId }

    Rectangle {
        id: appBar
        width: parent.width
        height: 64
        z: 1
        color: Theme.topBarBackground
        SelfNotesIconButton {
            id: backButton
            x: screen.menuShown ? 60 : 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            iconName: "back"
            tip: "Back"
            tint: Theme.topBarForeground
            onClicked: vm.back()
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.right: menuButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: vm.title
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        SelfNotesIconButton {
            id: menuButton
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            iconName: "more"
            tip: "More options"
            tint: Theme.topBarForeground
            onClicked: menu.open()
        }
        Menu {
            id: menu
            x: parent.width - width - 8
            y: parent.height - 8
            MenuItem {
                text: "Reset all self-notes"
                Accessible.name: text
                onTriggered: resetDialog.open()
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: vm.loading && vm.error === ""
        visible: running
        Accessible.name: "Loading"
    }
    Text {
        anchors.centerIn: parent
        visible: vm.error !== ""
        text: vm.error
        color: Theme.error
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Flickable {
        id: scroller
        visible: !vm.loading && vm.error === ""
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(760, scroller.width - 32)
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: "Self-knowledge"
                    font: Theme.textFont("titleLarge")
                    color: Theme.textColors.titleLarge
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: vm.headerText
                    wrapMode: Text.WordWrap
                    font: Theme.textFont("bodyMedium")
                    color: screen.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Repeater {
                model: vm.sections
                delegate: SettingsCard {
                    id: section
                    required property var model
                    property bool adding: false
                    Layout.fillWidth: true
                    padding: 16
                    Accessible.role: Accessible.Grouping
                    Accessible.name: section.model.title

                    function commit() {
                        const text = addField.text.trim()
                        if (text === "") {
                            section.adding = false
                            addField.text = ""
                            return
                        }
                        vm.addNote(section.model.bucket, text)
                    }
                    Connections {
                        target: vm
                        function onNoteAdded(bucket) {
                            if (bucket !== section.model.bucket) return
                            section.adding = false
                            addField.text = ""
                        }
                    }

                    Text {
                        Layout.fillWidth: true
                        text: section.model.title
                        font: Theme.textFont("titleSmall")
                        color: Theme.textColors.titleSmall
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 8
                        text: section.model.description
                        wrapMode: Text.WordWrap
                        font: Theme.textFont("bodySmall")
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        visible: section.model.notes.count === 0
                        text: "(none yet)"
                        font.italic: true
                        font.pixelSize: 13
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: section.model.title + ": (none yet)"
                    }
                    Repeater {
                        model: section.model.notes
                        delegate: Rectangle {
                            id: row
                            required property var model
                            property bool editing: false
                            readonly property string originalText: row.model.text
                            Layout.fillWidth: true
                            implicitHeight: Math.max(44, content.implicitHeight + 12)
                            radius: 8
                            color: Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, row.model.committed || row.model.pinned ? 0.08 : 0.03)
                            Accessible.role: Accessible.ListItem
                            Accessible.name: row.model.text + ". " + row.model.tooltip

                            RowLayout {
                                id: content
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 4
                                spacing: 8
                                Item {
                                    id: status
                                    implicitWidth: 22
                                    implicitHeight: 22
                                    Accessible.role: Accessible.Graphic
                                    Accessible.name: row.model.tooltip
                                    HoverHandler { id: statusHover }
                                    ToolTip.text: row.model.tooltip
                                    ToolTip.visible: statusHover.hovered
                                    SelfNotesIcon {
                                        anchors.centerIn: parent
                                        size: 20
                                        name: row.model.status === "pinned" ? "pin"
                                              : (row.model.status === "committed" ? "checkCircle" : "hourglass")
                                        color: row.model.status === "pinned" ? Theme.primary : "#2F9E44"
                                        filled: false
                                    }
                                }
                                Text {
                                    visible: !row.editing
                                    Layout.fillWidth: true
                                    text: row.model.text
                                    wrapMode: Text.WordWrap
                                    font: Theme.textFont("bodyMedium")
                                    color: Theme.onSurface
                                    opacity: row.model.committed || row.model.pinned ? 1.0 : 0.6
                                    Accessible.ignored: true
                                }
                                TextArea {
                                    id: editField
                                    visible: row.editing
                                    Layout.fillWidth: true
                                    text: row.originalText
                                    wrapMode: TextEdit.Wrap
                                    Accessible.name: "Edit note"
                                    Keys.onReturnPressed: (event) => {
                                        if (event.modifiers & Qt.ShiftModifier) { event.accepted = false; return }
                                        vm.editNote(row.model.id, editField.text)
                                        row.editing = false
                                    }
                                }
                                SelfNotesIconButton {
                                    iconName: "pin"
                                    filledIcon: row.model.pinned
                                    tint: row.model.pinned ? Theme.primary : "#868E96"
                                    tip: row.model.pinned ? "Unpin" : "Pin"
                                    onClicked: vm.togglePin(row.model.id)
                                }
                                SelfNotesIconButton {
                                    iconName: row.editing ? "check" : "edit"
                                    tip: row.editing ? "Save" : "Edit"
                                    onClicked: {
                                        if (row.editing) vm.editNote(row.model.id, editField.text)
                                        row.editing = !row.editing
                                        if (row.editing) editField.forceActiveFocus()
                                    }
                                }
                                SelfNotesIconButton {
                                    iconName: "trash"
                                    tip: "Delete"
                                    onClicked: vm.removeNote(row.model.id)
                                }
                            }
                        }
                    }
                    Item {
                        visible: !section.adding
                        implicitWidth: addButton.width
                        implicitHeight: addButton.height
                        ButtonBase {
                            id: addButton
                            hoverEnabled: true
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.Button
                            Accessible.name: "Add note to " + section.model.title
                            Accessible.onPressAction: addButton.clicked()
                            onClicked: {
                                section.adding = true
                                addField.forceActiveFocus()
                            }
                            contentItem: Row {
                                spacing: 6
                                SelfNotesIcon { name: "plus"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                                Text { text: "Add note"; color: Theme.primary; font: Theme.textFont("labelLarge"); anchors.verticalCenter: parent.verticalCenter }
                            }
                            background: Rectangle { radius: 8; color: addButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent" }
                        }
                    }
                    RowLayout {
                        visible: section.adding
                        Layout.fillWidth: true
                        spacing: 4
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            TextField {
                                id: addField
                                Layout.fillWidth: true
                                placeholderText: "Type a note for this agent…"
                                maximumLength: 200
                                Accessible.name: "New note for " + section.model.title
                                onAccepted: section.commit()
                            }
                            Text {
                                Layout.alignment: Qt.AlignRight
                                text: addField.length + "/200"
                                font.pixelSize: 11
                                color: screen.muted
                                Accessible.ignored: true
                            }
                        }
                        SelfNotesIconButton {
                            iconName: "check"
                            tip: "Save"
                            tint: Theme.primary
                            onClicked: section.commit()
                        }
                        SelfNotesIconButton {
                            iconName: "close"
                            tip: "Cancel"
                            onClicked: {
                                section.adding = false
                                addField.text = ""
                            }
                        }
                    }
                }
            }
        }
    }



    // Asks before the agent's every note goes; a tap outside counts as "Cancel".
    Popup {
        id: resetDialog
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
            Accessible.name: "Reset all self-notes?"
            Text {
                text: "Reset all self-notes?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "This wipes every self-note this agent has accumulated — voice notes, preferences, lessons, and role drift. Cannot be undone."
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
                    onClicked: resetDialog.close()
                }
                SettingsButton {
                    label: "Reset"
                    filled: true
                    tint: Theme.error
                    onClicked: {
                        resetDialog.close()
                        vm.resetAll()
                    }
                }
            }
        }
    }
}
