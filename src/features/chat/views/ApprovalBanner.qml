import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml

// A tool call waits for the user: who wants to run what, its input on
// request, and Deny / Approve.
//
// Each call it shows is a new request: it fades in, its input starts hidden,
// and Deny / Approve ignore presses for a short moment (`armTimer`), so that
// a press meant for the call before (a double click) never answers the one
// that took its place.
Rectangle {
    id: banner
    property string approvalId: ""
    property string agentName: ""
    property string toolName: ""
    property string input: ""
    property bool inputShown: false
    // False while presses are ignored.
    property bool armed: false
    // The moment itself, exposed so that tests can end it.
    property alias armTimer: armTimer
    // Everything the user sees of the call: any change makes a new request.
    readonly property string call: approvalId + "\n" + agentName + "\n" + toolName + "\n" + input
    signal approve(string approvalId)
    signal deny(string approvalId)

    function newRequest() {
        inputShown = false
        armed = false
        armTimer.restart()
        fadeIn.restart()
    }
    function answer(approved) {
        if (!armed)
            return
        // One press per moment: a second click lands on a disarmed banner.
        armed = false
        armTimer.restart()
        if (approved)
            approve(approvalId)
        else
            deny(approvalId)
    }

    onCallChanged: newRequest()
    onVisibleChanged: if (visible) newRequest()
    Component.onCompleted: newRequest()

    Timer {
        id: armTimer
        interval: 500
        onTriggered: banner.armed = true
    }
    NumberAnimation {
        id: fadeIn
        target: banner
        property: "opacity"
        from: 0
        to: 1
        duration: 200
    }

    implicitHeight: column.implicitHeight + 20
    color: "#FFF4D6"
    border.color: "#F2C14E"
    border.width: 1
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
            AppButton {
                label: banner.inputShown ? "Hide input" : "Show input"
                variant: "text"
                callback: function() { banner.inputShown = !banner.inputShown }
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
            AppButton {
                label: "Deny"
                variant: "text"
                // Paler while presses are ignored, like the disabled Approve.
                tint: "#C0392B"
                callback: banner.armed ? function() { banner.answer(false) } : null
            }
            AppButton {
                label: "✓ Approve"
                callback: banner.armed ? function() { banner.answer(true) } : null
                Accessible.name: "Approve"
            }
        }
    }
}
