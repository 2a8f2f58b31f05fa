import QtQuick
import Corvanell.shared.qml

// A stroked line icon of the integrations and permissions screens, on a
// 24-unit grid. Unknown names draw the puzzle piece.
Item {
    id: icon
    property string name
    property real size: 22
    property color color: "#868E96"
    // Filled shapes (the "filled" looks of mail and cloud).
    readonly property bool filled: icon.name === "mail_filled" || icon.name === "cloud_filled"

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    readonly property var paths: ({
        "email": "M3 6 H21 V18 H3 Z M3 6 L12 13 L21 6",
        "mail_filled": "M3 6 H21 V18 H3 Z",
        "calendar_today": "M4 6 H20 V20 H4 Z M4 10 H20 M8 3 V7 M16 3 V7 M8 14 H10",
        "calendar_event": "M4 6 H20 V20 H4 Z M4 10 H20 M8 3 V7 M16 3 V7 M13 14 H17 V17 H13 Z",
        "chat": "M4 5 H20 V16 H9 L5 20 V16 H4 Z",
        "description": "M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19 M9 13 H16 M9 17 H16",
        "message": "M4 5 H20 V16 H8 L4 20 Z M8 9 H16 M8 12 H13",
        "send": "M3 11 L21 3 L14 21 L11 13 Z M11 13 L21 3",
        "forum": "M3 4 H15 V12 H8 L4 15 V12 H3 Z M17 8 H21 V17 H20 V20 L16 17 H9 V14",
        "view_kanban": "M4 4 H20 V20 H4 Z M9 4 V20 M15 4 V20 M5.5 7 H7.5 M10.5 7 H13.5 M16.5 7 H18.5",
        "code": "M9 7 L4 12 L9 17 M15 7 L20 12 L15 17",
        "home": "M4 11 L12 4 L20 11 M6 9 V20 H18 V9 M10 20 V14 H14 V20",
        "lightbulb": "M9 18 H15 M10 21 H14 M12 3 A6 6 0 0 0 8 13.5 C9 14.5 9 15.5 9 16 H15 C15 15.5 15 14.5 16 13.5 A6 6 0 0 0 12 3 Z",
        "favorite": "M12 20 C5 15 3 12 3 8.5 A4.5 4.5 0 0 1 12 6.5 A4.5 4.5 0 0 1 21 8.5 C21 12 19 15 12 20 Z",
        "monitor_heart": "M3 5 H21 V19 H3 Z M3 12 H8 L10 9 L13 15 L15 12 H21",
        "account_balance": "M3 9 L12 4 L21 9 Z M5 9 V17 M9.5 9 V17 M14.5 9 V17 M19 9 V17 M3 20 H21",
        "credit_card": "M3 6 H21 V18 H3 Z M3 10 H21 M6 14.5 H10",
        "alternate_email": "M12 8 A4 4 0 1 0 12 16 A4 4 0 1 0 12 8 M16 12 V13.5 A2.5 2.5 0 0 0 21 13.5 V12 A9 9 0 1 0 17 19.5",
        "work": "M3 8 H21 V20 H3 Z M9 8 V5 H15 V8 M3 13 H21",
        "photo_camera": "M3 8 H7 L9 5 H15 L17 8 H21 V19 H3 Z M8.5 13 A3.5 3.5 0 1 0 15.5 13 A3.5 3.5 0 1 0 8.5 13",
        "hub": "M10 12 A2 2 0 1 0 14 12 A2 2 0 1 0 10 12 M12 10 V5 M13.7 13 L18 15.5 M10.3 13 L6 15.5 M10.5 3.5 A1.5 1.5 0 1 0 13.5 3.5 A1.5 1.5 0 1 0 10.5 3.5 M3.5 16.5 A1.5 1.5 0 1 0 6.5 16.5 A1.5 1.5 0 1 0 3.5 16.5 M17.5 16.5 A1.5 1.5 0 1 0 20.5 16.5 A1.5 1.5 0 1 0 17.5 16.5",
        "cloud": "M7 18 H17 A4 4 0 0 0 17 10 A5.5 5.5 0 0 0 6.3 11 A3.5 3.5 0 0 0 7 18 Z",
        "cloud_filled": "M7 18 H17 A4 4 0 0 0 17 10 A5.5 5.5 0 0 0 6.3 11 A3.5 3.5 0 0 0 7 18 Z",
        "extension": "M10 3 A2 2 0 0 1 14 3 V5 H19 V10 H21 A2 2 0 0 1 21 14 H19 V19 H14 V17 A2 2 0 0 0 10 17 V19 H5 V14 H7 A2 2 0 0 0 7 10 H5 V5 H10 Z",
        "tag": "M9 4 L7 20 M17 4 L15 20 M4 9 H20 M4 15 H20",
        "groups": "M6 9 A2.5 2.5 0 1 0 11 9 A2.5 2.5 0 1 0 6 9 M13 9 A2.5 2.5 0 1 0 18 9 A2.5 2.5 0 1 0 13 9 M2 19 C2 15.5 5 14 8.5 14 C12 14 15 15.5 15 19 M15 14 C18.5 14 22 15 22 19",
        "note": "M5 4 H19 V15 L14 20 H5 Z M14 20 V15 H19 M8 9 H16 M8 12 H13",
        "check_box": "M4 4 H20 V20 H4 Z M8 12 L11 15 L16 9",
        "dashboard": "M4 4 H11 V13 H4 Z M13 4 H20 V9 H13 Z M13 11 H20 V20 H13 Z M4 15 H11 V20 H4 Z",
        "globe": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M3 12 H21 M12 3 C9 6 9 18 12 21 C15 18 15 6 12 3",
        "bolt": "M13 2 L5 13 H11 L10 22 L19 10 H13 Z",
        "plug": "M9 2 V7 M15 2 V7 M6 7 H18 V11 A6 6 0 0 1 6 11 Z M12 17 V22",
        "bag": "M5 8 H19 L18 21 H6 Z M9 8 V6 A3 3 0 0 1 15 6 V8",
        "settings": "M9 12 A3 3 0 1 0 15 12 A3 3 0 1 0 9 12 M12 2 V5 M12 19 V22 M2 12 H5 M19 12 H22 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9",
        "back": "M19 12 H5 M11 6 L5 12 L11 18",
        "lock_open": "M5 11 H19 V21 H5 Z M8 11 V7 A4 4 0 0 1 15.7 5.5",
        "block": "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 M5.6 5.6 L18.4 18.4",
        "warning": "M12 3 L22 20 H2 Z M12 10 V14 M12 17 V17.5",
        "check": "M5 12.5 L10 17 L19 7",
        "refresh": "M20 11 A8 8 0 1 0 18 17 M20 4 V11 H13",
        "chevron": "M9 6 L15 12 L9 18",
        "expand": "M6 9 L12 15 L18 9",
        "collapse": "M6 15 L12 9 L18 15"
    })

    VectorImage {
        anchors.fill: parent
        svg: {
            const c = Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1)
            return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
                + '<path d="' + (icon.paths[icon.name] || icon.paths["extension"]) + '" fill="'
                + (icon.filled ? c : "none") + '" stroke="' + c + '" stroke-width="1.8"'
                + ' stroke-linecap="round" stroke-linejoin="round"/></svg>'
        }
    }
}
