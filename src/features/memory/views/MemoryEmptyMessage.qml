import QtQuick
import Corvanell.shared.qml

// One centred, muted message (an empty or failed state).
Text {
    width: parent ? parent.width : 300
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    topPadding: 32
    bottomPadding: 32
    font: Theme.textFont("bodyMedium")
    color: "#868E96"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
