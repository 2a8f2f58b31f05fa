import QtQuick
import Corvanell.shared.qml

// "Build the team that thinks alongside you." in the display face.
Text {
    property real size: 32
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.WordWrap
    textFormat: Text.StyledText
    font: Theme.displayFont(size, 500, false)
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.round(size * 1.05)
    color: Theme.cream
    text: "Build the team that <i><font color=\"#FFD89E\">thinks alongside you.</font></i>"
    Accessible.role: Accessible.Heading
    Accessible.name: "Build the team that thinks alongside you."
}
