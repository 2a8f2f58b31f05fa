import QtQuick
import Corvanell
import "nav_icon_paths.js" as NavIconPaths

// A stroked line icon on a 24-unit grid, drawn at `size` in `color`.
Item {
    id: icon
    property string name
    property real size: 22
    property color color: "black"
    property real strokeWidth: 1.6

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true


    // Drawn as SVG text through VectorImage (Qt Svg), which is safe with
    // every scene-graph backend.
    VectorImage {
        anchors.fill: parent
        svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
             + '<path d="' + (NavIconPaths.paths[icon.name] || NavIconPaths.paths["grid"]) + '" fill="none" stroke="'
             + Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1) + '" stroke-opacity="' + icon.color.a + '" stroke-width="' + icon.strokeWidth
             + '" stroke-linecap="round" stroke-linejoin="round"/></svg>'
    }
}
