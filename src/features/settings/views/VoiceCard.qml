import QtQuick
import QtQuick.Layouts
import Corvanell

// The voice card. Speech input and spoken replies are not part of this
// build: the card says so instead of offering options that would do nothing.
SettingsCard {
    id: card
    Accessible.role: Accessible.Grouping
    Accessible.name: "Voice"

    SettingsRow {
        Layout.fillWidth: true
        tappable: false
        iconName: "micOff"
        title: "Voice unavailable"
        subtitle: "Speech input and spoken replies are not part of this version yet."
    }
}
