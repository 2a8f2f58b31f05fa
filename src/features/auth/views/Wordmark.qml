import QtQuick
import Corvanell

Text {
    property real size: 20
    text: "corvanell"
    font: Theme.displayFont(size, 500, false)
    color: Theme.cream
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
