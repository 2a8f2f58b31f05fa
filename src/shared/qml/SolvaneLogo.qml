import QtQuick
import Corvanell.shared.qml

// The brand logo in a square of `size`; with a tint every drawn pixel takes it.
VectorImage {
    property real size: 40
    width: size
    height: size
    source: "qrc:/qt/qml/Corvanell/assets/branding/solvane/logo.svg"
    Accessible.role: Accessible.Graphic
    Accessible.name: "Corvanell"
}
