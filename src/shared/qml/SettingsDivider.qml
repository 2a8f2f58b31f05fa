import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml

// A hairline between two rows of a card.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    implicitHeight: 1
    color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.line
    Accessible.ignored: true
}
