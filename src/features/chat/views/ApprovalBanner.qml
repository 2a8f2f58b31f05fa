import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell

// A tool call waits for the user: who wants to run what, its input on
// request, and Deny / Approve.
Rectangle {
    id: banner
    property string approvalId: ""
    property string agentName: ""
    property string toolName: ""
    property string input: ""
    property bool inputShown: false
    signal approve(string approvalId)
    signal deny(string approvalId)

    implicitHeight: column.implicitHeight + 20
    color: "#FFF4D6"
    border.color: "#F2C14E"
    border.width: 1
    // Fades in as it appears.
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "Approval needed"

    ColumnLayout {
        id: column
        x: 16
        y: 10
        width: banner.width - 32
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            SolvaneIcon { name: "shield"; size: 22; color: "#B7791F" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    text: "Approval needed"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "#5A4300"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: banner.agentName + " wants to run " + banner.toolName
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: "#5A4300"
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Button {
                text: banner.inputShown ? "Hide input" : "Show input"
                flat: true
                Accessible.name: text
                Accessible.onPressAction: banner.inputShown = !banner.inputShown
                onClicked: banner.inputShown = !banner.inputShown
            }
        }
        Rectangle {
            visible: banner.inputShown
            Layout.fillWidth: true
            implicitHeight: inputText.implicitHeight + 16
            color: "#F1F1F1"
            radius: 6
            TextEdit {
                id: inputText
                x: 8
                y: 8
                width: parent.width - 16
                text: banner.input
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "JetBrains Mono"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: "Tool input: " + text
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                text: "Deny"
                flat: true
                palette.buttonText: "#C0392B"
                Accessible.name: "Deny"
                Accessible.onPressAction: banner.deny(banner.approvalId)
                onClicked: banner.deny(banner.approvalId)
            }
            Button {
                text: "✓ Approve"
                highlighted: true
                Accessible.name: "Approve"
                Accessible.onPressAction: banner.approve(banner.approvalId)
                onClicked: banner.approve(banner.approvalId)
            }
        }
    }
}
