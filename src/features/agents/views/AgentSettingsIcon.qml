import QtQuick
import QtQuick.Shapes

// A stroked line icon of the agent settings page on a 24-unit grid.
Item {
    id: icon
    property string name: "robot"
    property real size: 18
    property color color: "#495057"
    // The path of each icon name; an unknown name draws the robot.
    function pathOf(name) {
        const paths = {
        chat: "M4 5h16v11H9l-5 4V5",
        camera: "M4 8h4l2-3h4l2 3h4v11H4V8 M8.5 13a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0 -7 0",
        speaker: "M4 9h4l5-4v14l-5-4H4V9 M16 9a4 4 0 0 1 0 6 M18.5 6.5a7.5 7.5 0 0 1 0 11",
        reset: "M4 12a8 8 0 1 0 2.3-5.6 M4 4v5h5",
        trash: "M5 7h14 M10 7V4h4v3 M7 7l1 13h8l1-13",
        tune: "M4 6h10 M18 6h2 M16 4v4 M4 12h4 M12 12h8 M10 10v4 M4 18h12 M18 16v4",
        person: "M8 8a4 4 0 1 0 8 0a4 4 0 1 0 -8 0 M4 20c0-4 4-6 8-6s8 2 8 6",
        robot: "M6 8h12v10H6V8 M12 8V4 M9 12h0.01 M15 12h0.01 M9 15h6",
        mail: "M3 6h18v12H3V6 M3 6l9 7 9-7",
        event: "M4 6h16v14H4V6 M4 10h16 M8 3v4 M16 3v4",
        checklist: "M4 6l2 2 3-3 M11 7h9 M4 14l2 2 3-3 M11 15h9",
        science: "M9 3h6 M10 3v6l-5 10h14l-5-10V3",
        code: "M8 7l-5 5 5 5 M16 7l5 5-5 5",
        groups: "M6 8a3 3 0 1 0 6 0a3 3 0 1 0 -6 0 M3 19c0-3 3-5 6-5s6 2 6 5 M16 5a3 3 0 0 1 0 6 M18 14c2 .5 3 2 3 5",
        pencil: "M4 20h4L19 9l-4-4L4 16v4",
        warning: "M12 3l10 18H2l10-18 M12 10v5 M12 18h0.01",
        play: "M7 5l12 7-12 7V5",
        add: "M12 5v14 M5 12h14",
        image: "M4 5h16v14H4V5 M4 16l5-5 4 4 3-3 4 4 M15.5 9.5h0.01",
        share: "M15 5a3 3 0 1 0 6 0a3 3 0 1 0 -6 0 M3 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0 M15 19a3 3 0 1 0 6 0a3 3 0 1 0 -6 0 M8.6 13.5l6.8 4 M15.4 6.5l-6.8 4",
        globe: "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0 M3 12h18 M12 3c3 3 3 15 0 18 M12 3c-3 3-3 15 0 18",
        notes: "M5 4h14v16H5V4 M8 8h8 M8 12h8 M8 16h5",
        masks: "M4 5h16v6a8 8 0 0 1-16 0V5 M9 10h0.01 M15 10h0.01 M9 14c2 2 4 2 6 0",
        check: "M5 12l5 5 9-10",
        close: "M6 6l12 12 M18 6L6 18",
        chevron: "M9 6l6 6-6 6"
        }
        return paths[name] || paths["robot"]
    }
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // Drawn on the 24-unit grid and scaled to the icon's size.
    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.pathOf(icon.name) }
        }
    }
}
