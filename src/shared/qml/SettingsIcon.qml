import QtQuick
import Corvanell.shared.qml

// A stroked line icon of the settings screens on a 24-unit grid.
Item {
    id: icon
    property string name
    property real size: 20
    property color color: "#868E96"

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    readonly property var paths: ({
        "back": "M19 12 H5 M11 6 L5 12 L11 18",
        "chevron": "M9 6 L15 12 L9 18",
        "person": "M8 8 A4 4 0 1 0 16 8 A4 4 0 1 0 8 8 M4 21 C4 16.5 7.5 14 12 14 C16.5 14 20 16.5 20 21",
        "mail": "M3 6 H21 V18 H3 Z M3 6 L12 13 L21 6",
        "shield": "M12 22 C12 22 20 18 20 12 V5 L12 2 L4 5 V12 C4 18 12 22 12 22 Z",
        "building": "M4 21 V4 H14 V21 M14 9 H20 V21 M2 21 H22 M7 8 H8 M10 8 H11 M7 12 H8 M10 12 H11 M7 16 H8 M10 16 H11 M17 13 H17.5 M17 17 H17.5",
        "admin": "M12 22 C12 22 20 18 20 12 V5 L12 2 L4 5 V12 C4 18 12 22 12 22 Z M9 12 L11 14 L15 10",
        "swap": "M4 8 H18 M14 4 L18 8 L14 12 M20 16 H6 M10 12 L6 16 L10 20",
        "tree": "M12 3 V8 M5 14 V12 H19 V14 M12 8 V12 M9 3 H15 V8 H9 Z M2 14 H8 V19 H2 Z M16 14 H22 V19 H16 Z",
        "keyboard": "M2 6 H22 V18 H2 Z M6 10 H6.5 M10 10 H10.5 M14 10 H14.5 M18 10 H18.5 M7 14 H17",
        "palette": "M12 3 A9 9 0 1 0 12 21 C13.5 21 14 20 13.5 18.8 C13 17.5 13.8 16.5 15 16.5 H17 A4 4 0 0 0 21 12.5 C21 7.3 17 3 12 3 Z M7.5 11 H8 M10 7 H10.5 M15 7.5 H15.5",
        "info": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M12 11 V17 M12 7.5 V8",
        "check": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M8 12 L11 15 L16 9",
        "key": "M3 15 A4 4 0 1 0 11 15 A4 4 0 1 0 3 15 M10 12 L20 2 M16 6 L19 9 M14 8 L16 10",
        "refresh": "M20 11 A8 8 0 1 0 18 17 M20 4 V11 H13",
        "save": "M5 3 H16 L21 8 V21 H3 V3 Z M7 3 V8 H15 V3 M7 21 V14 H17 V21",
        "eye": "M2 12 C4.5 7 8 5 12 5 C16 5 19.5 7 22 12 C19.5 17 16 19 12 19 C8 19 4.5 17 2 12 Z M9 12 A3 3 0 1 0 15 12 A3 3 0 1 0 9 12",
        "eyeOff": "M2 12 C4.5 7 8 5 12 5 C16 5 19.5 7 22 12 C19.5 17 16 19 12 19 C8 19 4.5 17 2 12 Z M9 12 A3 3 0 1 0 15 12 A3 3 0 1 0 9 12 M3 3 L21 21",
        "extension": "M10 3 A2 2 0 0 1 14 3 V5 H19 V10 H21 A2 2 0 0 1 21 14 H19 V19 H14 V17 A2 2 0 0 0 10 17 V19 H5 V14 H7 A2 2 0 0 0 7 10 H5 V5 H10 Z",
        "lock": "M5 11 H19 V21 H5 Z M8 11 V7 A4 4 0 0 1 16 7 V11",
        "fingerprint": "M6 10 A6 6 0 0 1 18 10 V13 M9 20 C10 17 10 14 10 11 A2 2 0 0 1 14 11 C14 15 13.5 18 12 21 M6 14 V16 M17.5 17 C17 18.5 16.5 19.5 16 20.5",
        "logout": "M15 4 H20 V20 H15 M10 8 L6 12 L10 16 M6 12 H16",
        "trash": "M4 7 H20 M9 7 V4 H15 V7 M6 7 L7 21 H17 L18 7 M10 11 V17 M14 11 V17",
        "plug": "M9 2 V7 M15 2 V7 M6 7 H18 V11 A6 6 0 0 1 6 11 Z M12 17 V22",
        "bag": "M5 8 H19 L18 21 H6 Z M9 8 V6 A3 3 0 0 1 15 6 V8",
        "plugOff": "M9 2 V7 M15 2 V7 M6 7 H18 V11 A6 6 0 0 1 6 11 Z M12 17 V22 M3 3 L21 21",
        "plus": "M12 5 V19 M5 12 H19",
        "more": "M12 5 H12.01 M12 12 H12.01 M12 19 H12.01",
        "micOff": "M9 9 V11 A3 3 0 0 0 14.1 13.1 M15 9.3 V5 A3 3 0 0 0 9.3 4 M19 11 A7 7 0 0 1 17.7 15 M5 11 A7 7 0 0 0 12 18 M12 18 V21 M3 3 L21 21",
        "microsoft": "M4 4 H11 V11 H4 Z M13 4 H20 V11 H13 Z M4 13 H11 V20 H4 Z M13 13 H20 V20 H13 Z",
        "google": "M20 12 A8 8 0 1 1 17.6 6.3 M20 12 H12"
    })

    VectorImage {
        anchors.fill: parent
        svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
             + '<path d="' + (icon.paths[icon.name] || "") + '" fill="none" stroke="'
             + Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1) + '" stroke-width="1.8"'
             + ' stroke-linecap="round" stroke-linejoin="round"/></svg>'
    }
}
