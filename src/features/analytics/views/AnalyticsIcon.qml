import QtQuick
import Corvanell.shared.qml

// A stroked line icon of the analytics screen on a 24-unit grid.
Item {
    id: icon
    property string name
    property real size: 20
    property color color: "#6C5CE7"

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    readonly property var paths: ({
        "back": "M19 12 H5 M11 6 L5 12 L11 18",
        "message": "M4 5 H20 V16 H9 L5 20 V16 H4 Z",
        "dollar": "M12 3 V21 M16.5 7.5 C16 6 14.5 5.5 12 5.5 C9.5 5.5 7.5 6.5 7.5 8.7 C7.5 13 16.5 11 16.5 15.3 C16.5 17.5 14.5 18.5 12 18.5 C9.5 18.5 8 18 7.5 16.5",
        "clock": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M12 7 V12 L15.5 14",
        "info": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M12 11 V17 M12 7.5 V8"
    })

    VectorImage {
        anchors.fill: parent
        svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
             + '<path d="' + (icon.paths[icon.name] || "") + '" fill="none" stroke="'
             + Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1) + '" stroke-width="1.8"'
             + ' stroke-linecap="round" stroke-linejoin="round"/></svg>'
    }
}
