import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.voice

// The composer's microphone: a round button showing voice input and output
// (tap to talk, tap again to stop; a tap while waiting for the wake phrase
// stops that mode) and beside it the live transcript, the wake-phrase hint or
// why voice is unavailable. Finished transcripts come out as `transcript`.
RowLayout {
    id: voiceBar
    signal transcript(string text)
    readonly property alias model: vm
    property real lineWidth: 180
    spacing: 6

    VoiceBarModel {
        id: vm
        onTranscriptReady: function(text) { voiceBar.transcript(text) }
    }

    readonly property color red: "#D93025"
    readonly property color amber: "#C98A00"
    readonly property color grey: "#6B6B7B"
    readonly property color accent: vm.status === "listening" ? red
                                   : vm.status === "waitingForWakeWord" ? amber : grey

    AbstractButton {
        id: button
        objectName: "voiceButton"
        implicitWidth: 44
        implicitHeight: 44
        enabled: vm.tappable
        hoverEnabled: true
        onClicked: vm.toggle()
        Accessible.role: Accessible.Button
        Accessible.name: "Voice input"
        Accessible.description: vm.tooltip
        Accessible.onPressAction: vm.toggle()
        ToolTip.visible: hovered
        ToolTip.text: vm.tooltip
        background: Rectangle {
            radius: width / 2
            opacity: vm.status === "unavailable" ? 0.5 : 1
            color: vm.status === "listening" ? Qt.rgba(0.85, 0.19, 0.15, 0.14)
                 : vm.status === "waitingForWakeWord" ? Qt.rgba(0.79, 0.54, 0.0, 0.16)
                 : "#EFEDF5"
        }
        contentItem: Item {
            opacity: vm.status === "unavailable" ? 0.45 : 1
            SolvaneIcon {
                anchors.centerIn: parent
                visible: vm.status !== "initialising"
                name: "mic"
                size: 20
                color: voiceBar.accent
                Accessible.ignored: true
            }
            // Struck through while voice is unavailable.
            Rectangle {
                visible: vm.status === "unavailable"
                anchors.centerIn: parent
                width: 26
                height: 2
                rotation: 45
                color: voiceBar.grey
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.status === "initialising"
                running: visible
                width: 22
                height: 22
                Accessible.ignored: true
            }
        }
    }

    Text {
        id: line
        objectName: "voiceLine"
        visible: text.length > 0
        Layout.maximumWidth: voiceBar.lineWidth
        text: vm.line
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.italic: vm.lineKind === "hint"
        font.pixelSize: vm.lineKind === "error" ? 11 : 13
        color: vm.lineKind === "hint" ? voiceBar.amber : vm.lineKind === "error" ? voiceBar.grey : Theme.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
