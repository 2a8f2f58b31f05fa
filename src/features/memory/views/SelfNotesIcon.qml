import QtQuick
import Corvanell.shared.qml

// A stroked line icon of the memory screens on a 24-unit grid.
Item {
    id: icon
    property string name
    property real size: 20
    property color color: "#868E96"
    property bool filled: false

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    readonly property var paths: ({
        "back": "M19 12 H5 M11 6 L5 12 L11 18",
        "pin": "M9 3 H15 M10 3 V9 L6 14 H18 L14 9 V3 M12 14 V21",
        "checkCircle": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M8 12 L11 15 L16 9",
        "hourglass": "M6 3 H18 M6 21 H18 M7 3 C7 9 12 10 12 12 C12 14 7 15 7 21 M17 3 C17 9 12 10 12 12 C12 14 17 15 17 21",
        "edit": "M4 20 H8 L19 9 L15 5 L4 16 Z M13 7 L17 11",
        "check": "M5 12 L10 17 L19 7",
        "close": "M6 6 L18 18 M18 6 L6 18",
        "plus": "M12 5 V19 M5 12 H19",
        "trash": "M4 7 H20 M9 7 V4 H15 V7 M6 7 L7 21 H17 L18 7 M10 11 V17 M14 11 V17",
        "more": "M12 5 V5.1 M12 12 V12.1 M12 19 V19.1",
        "search": "M4 11 A7 7 0 1 0 18 11 A7 7 0 1 0 4 11 M16 16 L21 21",
        "refresh": "M20 12 A8 8 0 1 1 17.6 6.3 M20 4 V9 H15"
    })

    VectorImage {
        anchors.fill: parent
        svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
             + '<path d="' + (icon.paths[icon.name] || "") + '" fill="'
             + (icon.filled ? Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1) : "none") + '" stroke="'
             + Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1) + '" stroke-width="'
             + (icon.name === "more" ? 3 : 1.8) + '" stroke-linecap="round" stroke-linejoin="round"/></svg>'
    }
}
