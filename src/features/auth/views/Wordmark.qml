import QtQuick
import Corvanell.shared.qml

Text {
    property real size: 20
    text: "corvanell"
    font: Theme.displayFont(size, 500, false)
    color: Theme.cream
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
