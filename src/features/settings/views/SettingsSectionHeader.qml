import QtQuick
import Corvanell.shared.qml

// The title above a settings section, in the muted grey.
Text {
    font: Theme.textFont("titleMedium")
    color: "#868E96"
    topPadding: 20
    bottomPadding: 8
    leftPadding: 4
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
