import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// The voice, pitch and speech rate with which one agent speaks. This build
// has no speech engine, so no device voices are listed and the preview is
// off; the stored voice name and locale are kept as they were unless
// "Platform default" is chosen.
Popup {
    id: dialog
    property string title: ""
    property string voiceName: ""
    property string voiceLocale: ""
    property real pitch: 1.0
    property real rate: 0.5
    // The device's voices: none without a speech engine.
    readonly property var voices: []
    signal applied(string voiceName, string locale, real pitch, real rate)

    function show(title, voiceName, locale, pitch, rate) {
        dialog.title = title
        dialog.voiceName = voiceName || ""
        dialog.voiceLocale = locale || ""
        dialog.pitch = pitch
        dialog.rate = rate
        open()
    }
    function apply() {
        close()
        applied(voiceName, voiceLocale, pitch, rate)
    }

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(380 + 48, (parent ? parent.width : 428) - 32)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 24
    background: Rectangle { radius: 16; color: Theme.cardColor }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Text {
            Layout.bottomMargin: 8
            text: dialog.title
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text { text: "Voice"; font.bold: true; color: Theme.onSurface }
        Text {
            objectName: "voiceList"
            visible: dialog.voices.length === 0
            text: "No TTS voices available on this device."
            color: "#868E96"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "pitchLabel"
            Layout.topMargin: 8
            text: "Pitch (" + dialog.pitch.toFixed(2) + ")"
            font.bold: true
            color: Theme.onSurface
        }
        Slider {
            Layout.fillWidth: true
            from: 0.5
            to: 2.0
            stepSize: 0.05
            snapMode: Slider.SnapAlways
            value: dialog.pitch
            onMoved: dialog.pitch = Math.round(value * 100) / 100
            Accessible.role: Accessible.Slider
            Accessible.name: "Pitch"
        }
        Text {
            objectName: "rateLabel"
            text: "Speech rate (" + dialog.rate.toFixed(2) + ")"
            font.bold: true
            color: Theme.onSurface
        }
        Slider {
            Layout.fillWidth: true
            from: 0.1
            to: 1.0
            stepSize: 0.05
            snapMode: Slider.SnapAlways
            value: dialog.rate
            onMoved: dialog.rate = Math.round(value * 100) / 100
            Accessible.role: Accessible.Slider
            Accessible.name: "Speech rate"
        }
        AppButton {
            label: "\u25B6 Preview voice"
            variant: "text"
            Accessible.name: "Preview voice"
        }
        Text {
            Layout.fillWidth: true
            text: "Speech output is not available in this version."
            color: "#868E96"
            font.pixelSize: 12
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            AppButton {
                label: "Cancel"
                variant: "text"
                callback: function() { dialog.close() }
            }
            AppButton {
                label: "Apply"
                callback: function() { dialog.apply() }
            }
        }
    }
}
