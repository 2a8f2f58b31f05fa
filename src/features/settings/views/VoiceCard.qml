import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.voice

// The voice card: the wake phrase and its mode (listen in the background and
// send what follows the phrase to the open chat), spoken replies, sending
// after a pause. Where no microphone or speech engine is there, one row says
// so and why.
SettingsCard {
    id: card
    Accessible.role: Accessible.Grouping
    Accessible.name: "Voice"

    VoiceSettingsModel { id: voice }

    SettingsRow {
        Layout.fillWidth: true
        visible: !voice.available && voice.status === "unavailable"
        tappable: false
        iconName: "micOff"
        title: "Voice unavailable"
        subtitle: voice.unavailableText
    }
    SettingsRow {
        Layout.fillWidth: true
        tappable: false
        title: "Wake phrase mode"
        subtitle: voice.wakeMode ? "Listening for \u201C" + voice.wakeWord + "\u201D in open chats."
                                 : "Say the wake phrase, then your request, without touching the keyboard."
        AppSwitch {
            checked: voice.wakeMode
            enabled: voice.available && voice.wakeWord.length > 0
            Accessible.name: "Wake phrase mode"
            onToggled: voice.setWakeMode(checked)
        }
    }
    SettingsField {
        id: wakeField
        Layout.fillWidth: true
        label: "Wake phrase"
        text: voice.wakeWord
        onSubmitted: voice.setWakeWord(text)
        Connections {
            target: wakeField.input
            function onEditingFinished() { voice.setWakeWord(wakeField.text) }
        }
    }
    SettingsRow {
        Layout.fillWidth: true
        tappable: false
        title: "Speak replies"
        subtitle: "Read agent replies aloud when they finish."
        AppSwitch {
            checked: voice.speakReplies
            enabled: voice.available
            Accessible.name: "Speak replies"
            onToggled: voice.setSpeakReplies(checked)
        }
    }
    SettingsRow {
        Layout.fillWidth: true
        tappable: false
        title: "Send after a pause"
        subtitle: "Send what you said when you stop talking, instead of on a second tap."
        AppSwitch {
            checked: voice.autoSendOnPause
            enabled: voice.available
            Accessible.name: "Send after a pause"
            onToggled: voice.setAutoSendOnPause(checked)
        }
    }
}
