import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell

// One agent's settings. For now its persona: the current one and the
// picker that changes it (with the user's own personas and their builder).
Page {
    id: screen
    objectName: "agentDetailScreen"
    property string agentId: ""
    readonly property alias personaPicker: picker
    background: Rectangle { color: Theme.pageBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: "Agent settings"

    PersonaPickerDialog { id: picker; agentId: screen.agentId }

    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8 + App.menuButtonInset
            ToolButton {
                text: "\u2190"
                font.pixelSize: 20
                onClicked: App.smartBack("/agents")
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.onPressAction: App.smartBack("/agents")
            }
            Text {
                Layout.fillWidth: true
                text: picker.model.agentName
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    ColumnLayout {
        x: 24
        y: 16
        width: Math.min(parent.width - 48, 640)
        spacing: 8
        Text {
            text: "Persona"
            font: Theme.textFont("titleMedium")
            color: Theme.textColors.titleMedium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: personaRow.implicitHeight + 24
            radius: 12
            color: Theme.cardColor
            border.color: Theme.cardBorderColor
            RowLayout {
                id: personaRow
                anchors.fill: parent
                anchors.margins: 12
                Text {
                    objectName: "personaName"
                    Layout.fillWidth: true
                    text: picker.model.agentPersonaName
                    font: Theme.textFont("titleSmall")
                    color: Theme.textColors.titleSmall
                }
                AppButton {
                    objectName: "choosePersona"
                    label: "Choose persona"
                    outlined: true
                    callback: function() { picker.open() }
                }
            }
        }
    }
}
