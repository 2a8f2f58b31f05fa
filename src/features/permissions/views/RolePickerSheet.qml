pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.agents
import Corvanell.features.permissions

// The one place a role is chosen for an agent: a bottom sheet of the
// built-in roles and the user's own. Picking a role first makes sure the
// capabilities it needs on connected apps are granted.
Popup {
    id: sheet
    property string title: "Pick a role for your agent"
    property string subtitle: "Roles focus the tool list so your agent can find the right thing fast. You can always change this later."
    readonly property alias model: vm
    signal picked(string roleId)

    function show(currentRoleId) {
        vm.currentRoleId = currentRoleId || ""
        open()
    }

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height * 0.85 : 600
    y: parent ? parent.height - height : 0
    padding: 0
    background: Rectangle { radius: 20; color: Theme.pageBackground }

    RolePickerViewModel {
        id: vm
        onPicked: function(roleId) {
            if (!sheet.opened) return
            sheet.close()
            sheet.picked(roleId)
        }
    }

    // A role made here is picked at once, without the capability step
    // (custom roles need none); an edited one only refreshes the list.
    CustomRoleBuilderDialog {
        id: builder
        property bool creating: false
        onFinished: function(roleId) {
            if (creating && roleId !== "" && sheet.opened) {
                sheet.close()
                sheet.picked(roleId)
            }
        }
    }
    readonly property alias builder: builder

    function createRole() { builder.creating = true; builder.showNew() }
    function editRole(roleId) { builder.creating = false; builder.showEdit(roleId) }

    BundledApprovalDialog {
        visible: vm.approvalOpen
        title: vm.approvalTitle
        sections: vm.approvalSections
        granting: vm.granting
        onGrant: vm.grantAndPick()
        onCancel: vm.cancelApproval()
    }

    Popup {
        id: confirmDelete
        property var role: null
        parent: T.Overlay.overlay
        modal: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(400, sheet.width - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: "Delete custom role?"
            Text {
                text: "Delete custom role?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Agents already created with \"" + (confirmDelete.role ? confirmDelete.role.displayName : "")
                      + "\" keep their tool list \u2014 they just won't show this role badge anymore."
                font: Theme.textFont("bodyMedium")
                color: Theme.textColors.bodyMedium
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
                    callback: function() { vm.deleteRole(confirmDelete.role.id); confirmDelete.close() }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            width: 40; height: 4; radius: 2
            color: "#CED4DA"
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20; Layout.rightMargin: 20
            spacing: 4
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: sheet.title
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: sheet.subtitle
                font: Theme.textFont("bodyMedium")
                color: "#868E96"
            }
        }
        ListView {
            id: list
            objectName: "roleList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            leftMargin: 20; rightMargin: 20
            model: vm.entries
            delegate: Item {
                id: row
                required property var model
                required property int index
                readonly property bool isHeading: row.model.kind === "heading"
                readonly property bool isEmpty: row.model.kind === "empty"
                readonly property bool isCreate: row.model.kind === "create"
                width: list.width - 40
                height: isHeading ? heading.implicitHeight : isEmpty ? emptyLine.implicitHeight
                        : isCreate ? createTile.implicitHeight : card.implicitHeight
                Text {
                    id: heading
                    visible: row.isHeading
                    topPadding: 8
                    text: row.model.heading
                    font: Theme.textFont("titleSmall")
                    color: Theme.textColors.titleSmall
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    id: emptyLine
                    visible: row.isEmpty
                    width: row.width
                    wrapMode: Text.WordWrap
                    text: "No custom roles yet. Use \"Create custom role\" below to design one with AI."
                    color: "#868E96"
                    font: Theme.textFont("bodyMedium")
                }
                Rectangle {
                    id: createTile
                    objectName: row.isCreate ? "createCustomRole" : ""
                    visible: row.isCreate
                    width: row.width
                    implicitHeight: createRow.implicitHeight + 24
                    radius: 14
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.08)
                    border.color: Qt.rgba(0.424, 0.361, 0.906, 0.3)
                    Accessible.role: Accessible.Button
                    Accessible.name: "Create custom role"
                    Accessible.onPressAction: sheet.createRole()
                    TapHandler { onTapped: sheet.createRole() }
                    RowLayout {
                        id: createRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        SolvaneIcon { name: "sparkle"; size: 22; color: "#6C5CE7"; Accessible.ignored: true }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                text: "Create custom role"
                                font: Theme.textFont("titleSmall")
                                color: "#212529"
                            }
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: "Describe what you want \u2014 AI picks the right tools."
                                font: Theme.textFont("bodySmall")
                                color: "#868E96"
                            }
                        }
                        Text { text: "\u203A"; font.pixelSize: 22; color: "#868E96" }
                    }
                }
                RoleCard {
                    id: card
                    visible: !row.isHeading && !row.isEmpty && !row.isCreate
                    width: row.width
                    role: row.model
                    onTapped: vm.pick(row.model.id)
                    onDeleteRequested: { confirmDelete.role = vm.entries.get(row.index); confirmDelete.open() }
                    onEditRequested: sheet.editRole(row.model.id)
                }
            }
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            label: "Cancel"
            variant: "text"
            callback: function() { sheet.close() }
        }
    }
}
