import QtQuick
import Corvanell.shared.qml

// The logo in ink on a cream circle.
Item {
    id: chip
    property real size: 56
    width: size + 2 * Math.round(0.22 * size)
    height: width
    Accessible.role: Accessible.Graphic
    Accessible.name: "Corvanell"
    BoxShadow {
        x: -reach; y: -reach
        width: chip.width + 2 * reach; height: chip.height + 2 * reach
        color: "#7315145A"; offsetY: 6; blur: 20; spread: -4; radius: chip.width / 2
    }
    Rectangle { anchors.fill: parent; radius: width / 2; color: Theme.cream }
    SolvaneLogo { anchors.centerIn: parent; size: 0.7 * chip.size; tint: Theme.ink }
}
