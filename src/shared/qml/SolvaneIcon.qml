import QtQuick
import Corvanell.shared.qml

// A brand line icon from the icon table ("spark" when the name is unknown).
VectorImage {
    property string name: "spark"
    property real size: 24
    property real strokeWidth: 1.8
    property color color: Theme.ink
    width: size
    height: size
    svg: Theme.iconSvg(name, color, strokeWidth)
    Accessible.role: Accessible.Graphic
    Accessible.name: name
}
