import QtQuick
import Corvanell.shared.qml

// A stroked line icon of the home dashboard on a 24-unit grid.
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
        "summarize": "M6 3 H15 L19 7 V21 H6 Z M9 10 H16 M9 14 H16 M9 18 H13",
        "priority": "M12 4 V14 M12 19 V19.5",
        "wallet": "M3 7 H19 V19 H3 Z M3 7 L15 3 V7 M15 13 H19",
        "checklist": "M4 6 L5.5 7.5 L8 5 M4 12 L5.5 13.5 L8 11 M4 18 L5.5 19.5 L8 17 M11 6 H20 M11 12 H20 M11 18 H20",
        "pin": "M9 3 H15 M10 3 V9 L7 13 H17 L14 9 V3 M12 13 V21",
        "chat": "M4 5 H20 V16 H9 L5 20 V16 H4 Z",
        "inbox": "M3 13 L6 4 H18 L21 13 V20 H3 Z M3 13 H8 L9.5 16 H14.5 L16 13 H21",
        "schedule": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M12 7 V12 L15 14",
        "history": "M4 12 A8 8 0 1 0 6.3 6.3 M4 4 V8 H8 M12 8 V12 L15 14",
        "hourglass": "M6 3 H18 M6 21 H18 M7 3 C7 9 12 10 12 12 C12 14 7 15 7 21 M17 3 C17 9 12 10 12 12 C12 14 17 15 17 21",
        "insights": "M4 20 V14 M10 20 V8 M16 20 V11 M22 20 H2",
        "trendingDown": "M3 7 L9 13 L13 9 L21 17 M15 17 H21 V11",
        "tune": "M4 7 H14 M18 7 H20 M16 5 V9 M4 17 H8 M12 17 H20 M10 15 V19",
        "settings": "M12 9 A3 3 0 1 0 12 15 A3 3 0 1 0 12 9 M12 2 V5 M12 19 V22 M2 12 H5 M19 12 H22 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9",
        "rocket": "M12 3 C16 6 17 11 15 16 H9 C7 11 8 6 12 3 Z M9 16 L6 19 M15 16 L18 19 M12 16 V21 M12 9 A1.5 1.5 0 1 0 12 12 A1.5 1.5 0 1 0 12 9",
        "plus": "M12 5 V19 M5 12 H19",
        "dashboard": "M3 3 H10 V10 H3 Z M14 3 H21 V10 H14 Z M3 14 H10 V21 H3 Z M14 17.5 H21 M17.5 14 V21",
        "drag": "M9 6 H9.5 M14.5 6 H15 M9 12 H9.5 M14.5 12 H15 M9 18 H9.5 M14.5 18 H15",
        "restart": "M4 12 A8 8 0 1 0 6.3 6.3 M4 4 V8 H8",
        "help": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M9.5 9.5 A2.5 2.5 0 1 1 12 12 V14 M12 17 V17.5",
        "chevron": "M9 6 L15 12 L9 18",
        "warning": "M12 3 L22 20 H2 Z M12 10 V14 M12 17 V17.5",
        "block": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M5.6 5.6 L18.4 18.4",
        "checkCircle": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M8 12 L11 15 L16 9",
        "sunny": "M8 12 A4 4 0 1 0 16 12 A4 4 0 1 0 8 12 M12 2 V4 M12 20 V22 M2 12 H4 M20 12 H22 M5 5 L6.5 6.5 M17.5 17.5 L19 19 M5 19 L6.5 17.5 M17.5 6.5 L19 5",
        "night": "M20 14 A8 8 0 1 1 10 4 A6 6 0 0 0 20 14 Z",
        "flash": "M13 2 L4 14 H12 L11 22 L20 10 H12 Z",
        "mail": "M3 6 H21 V18 H3 Z M3 6 L12 13 L21 6",
        "pending": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M8 12 H8.5 M12 12 H12.5 M16 12 H16.5",
        "payments": "M2 6 H22 V18 H2 Z M2 10 H22 M6 14 H9",
        "smartToy": "M5 8 H19 V19 H5 Z M12 4 V8 M9 13 H9.5 M14.5 13 H15 M9 16 H15",
        "arrowForward": "M5 12 H19 M13 6 L19 12 L13 18"
    })

    VectorImage {
        anchors.fill: parent
        svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
             + '<path d="' + (icon.paths[icon.name] || "") + '" fill="none" stroke="'
             + Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1) + '" stroke-width="1.8"'
             + ' stroke-linecap="round" stroke-linejoin="round"/></svg>'
    }
}
