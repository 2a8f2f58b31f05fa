pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// One catalogue skill: who made it, when it runs, the apps it needs, and
// installing it on (or removing it from) a chosen agent.
BottomSheet {
    id: sheet
    property var model: null
    property var skill: ({})
    property string agentId: ""
    // Bumped when an install finishes, so the button re-reads the agent.
    property int revision: 0
    readonly property alias agentBox: agentBox
    title: skill.name || "Skill"

    function show(skillId) {
        skill = model.skillDetail(skillId)
        agentId = model.agents.count > 0 ? model.agents.get(0).id : ""
        agentBox.currentIndex = agentId === "" ? -1 : 0
        open()
    }

    Connections {
        target: sheet.model
        function onInstallFinished() {
            sheet.revision++
            sheet.close()
        }
    }

    Text {
        Layout.fillWidth: true
        text: sheet.skill.name || ""
        wrapMode: Text.WordWrap
        font: Theme.textFont("headlineSmall")
        color: Theme.textColors.titleLarge
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text { text: sheet.skill.author || ""; font.pixelSize: 12; color: "#868E96" }
    Text {
        Layout.fillWidth: true
        text: sheet.skill.description || ""
        wrapMode: Text.WordWrap
        font: Theme.textFont("bodyMedium")
        color: Theme.textColors.bodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        objectName: "skillSchedule"
        visible: (sheet.skill.schedule || "") !== ""
        spacing: 8
        SolvaneIcon { name: "clock"; size: 18; color: "#868E96"; Accessible.ignored: true }
        Text {
            objectName: "skillScheduleText"
            text: sheet.skill.schedule || ""
            color: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Text {
        objectName: "requiresHeading"
        visible: (sheet.skill.integrations || []).length > 0
        text: "Requires"
        font: Theme.textFont("titleSmall")
        color: Theme.textColors.titleSmall
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Flow {
        Layout.fillWidth: true
        spacing: 6
        visible: (sheet.skill.integrations || []).length > 0
        Repeater {
            model: sheet.skill.integrations || []
            delegate: Rectangle {
                id: requirement
                required property var modelData
                objectName: "requires_" + requirement.modelData.id
                radius: 8
                color: "#F1F3F5"
                implicitWidth: chipRow.implicitWidth + 14
                implicitHeight: chipRow.implicitHeight + 8
                Accessible.role: Accessible.StaticText
                Accessible.name: requirement.modelData.label + (requirement.modelData.connected ? ", connected" : ", not connected")
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        text: requirement.modelData.connected ? "\u2714" : "\u26A0"
                        color: requirement.modelData.connected ? "#2F9E44" : "#F59F00"
                        font.pixelSize: 12
                    }
                    Text { text: requirement.modelData.label; font.pixelSize: 12; color: "#495057" }
                }
            }
        }
    }
    Text {
        objectName: "noAgents"
        visible: sheet.model !== null && sheet.model.agents.count === 0
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "Create an agent first to install skills."
        color: "#868E96"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        visible: sheet.model !== null && sheet.model.agents.count > 0
        text: "Install on"
        color: "#868E96"
        font.pixelSize: 12
    }
    ComboBox {
        id: agentBox
        objectName: "installOn"
        visible: sheet.model !== null && sheet.model.agents.count > 0
        Layout.fillWidth: true
        model: sheet.model ? sheet.model.agents : null
        textRole: "name"
        valueRole: "id"
        onActivated: sheet.agentId = currentValue
        Accessible.role: Accessible.ComboBox
        Accessible.name: "Install on"
    }
    AppButton {
        id: installButton
        objectName: "installButton"
        readonly property bool installed: sheet.revision >= 0 && sheet.agentId !== "" && sheet.model !== null
                                          && sheet.model.isInstalled(sheet.skill.id || "", sheet.agentId)
        visible: sheet.model !== null && sheet.model.agents.count > 0 && sheet.agentId !== ""
        Layout.fillWidth: true
        outlined: installed
        label: installed ? "\u2212  Uninstall" : "+  Install on " + (sheet.model ? sheet.model.agentName(sheet.agentId) : "")
        callback: function() { sheet.model.setInstalled(sheet.skill.id, sheet.agentId, !installButton.installed) }
        Accessible.name: installed ? "Uninstall" : "Install on " + (sheet.model ? sheet.model.agentName(sheet.agentId) : "")
    }
}
