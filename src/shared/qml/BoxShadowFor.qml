import QtQuick
import Corvanell.shared.qml

// A soft shadow behind `box`: place it before the box in the same parent.
BoxShadow {
    id: s
    property Item box
    x: box ? box.x - reach : 0
    y: box ? box.y - reach : 0
    width: box ? box.width + 2 * reach : 0
    height: box ? box.height + 2 * reach : 0
    visible: box ? box.visible : false
}
