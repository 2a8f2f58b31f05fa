pragma Singleton
import QtQuick
import Corvanell.shared.qml

// The colours with a meaning on the home dashboard, and its text colours for
// the current theme.
QtObject {
    readonly property color amber: "#FDCB6E"
    readonly property color coral: "#E17055"
    readonly property color green: "#00B894"
    readonly property color violet: "#6C5CE7"
    readonly property color grey: "#868E96"
    readonly property color orange: "#FDAA5E"
    readonly property color text: Theme.dark ? "#FFFEF8" : Theme.ink
    readonly property color muted: Theme.dark ? Theme.textOnDarkMuted : Theme.textMuted
    readonly property color faint: Theme.dark ? Theme.textOnDarkMuted : Theme.textFaint
    readonly property color card: Theme.cardColor
    readonly property color border: Theme.dark ? Theme.lineDark : Theme.line
    function tint(c, opacity) { return Qt.rgba(c.r, c.g, c.b, opacity) }
}
