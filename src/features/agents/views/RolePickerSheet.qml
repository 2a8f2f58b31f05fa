import QtQuick
import QtQuick.Controls

// Picks the role of a new agent: the nine built-in roles by name.
// show(currentRoleId) opens it; picked(roleId) answers; closing answers nothing.
Popup {
    id: sheet
    property string title: "Pick a role for your agent"
    property string subtitle: "Roles focus the tool list so your agent can find the right thing fast. You can always change this later."
    property string currentRoleId: ""
    signal picked(string roleId)

    function show(roleId) {
        currentRoleId = roleId || ""
        open()
    }

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, (parent ? parent.width : 480) - 32)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    readonly property var roles: [
        { id: "personal_assistant", name: "Personal assistant" },
        { id: "scriptwriter", name: "Scriptwriter" },
        { id: "email_assistant", name: "Email assistant" },
        { id: "calendar_manager", name: "Calendar manager" },
        { id: "project_manager", name: "Project manager" },
        { id: "researcher", name: "Researcher" },
        { id: "developer", name: "Developer" },
        { id: "designer", name: "Designer" },
        { id: "team_coordinator", name: "Team coordinator" }
    ]

    contentItem: Column {
        spacing: 8
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Label {
            text: sheet.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            width: parent.width
            text: sheet.subtitle
            wrapMode: Text.WordWrap
            opacity: 0.7
        }
        Repeater {
            model: sheet.roles
            delegate: Button {
                required property var modelData
                objectName: "role_" + modelData.id
                width: parent.width
                text: modelData.name
                highlighted: modelData.id === sheet.currentRoleId
                Accessible.name: modelData.name
                onClicked: {
                    sheet.close()
                    sheet.picked(modelData.id)
                }
            }
        }
    }
}
