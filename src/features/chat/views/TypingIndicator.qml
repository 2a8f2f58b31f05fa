pragma ComponentBehavior: Bound
import QtQuick

// Three grey dots pulsing in turn, one cycle every 1,200 ms.
Row {
    id: dots
    spacing: 4
    property real t
    Accessible.role: Accessible.Animation
    Accessible.name: "Agent is typing"

    NumberAnimation {
        target: dots
        property: "t"
        from: 0
        to: 1
        duration: 1200
        loops: Animation.Infinite
        running: dots.visible
    }

    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property real p: Math.min(1, Math.max(0, ((dots.t - 0.2 * index) % 1 + 1) % 1))
            readonly property real level: p < 0.5 ? 2 * p : 2 * (1 - p)
            width: 8
            height: 8
            radius: 4
            color: "#9A9A9A"
            opacity: Math.min(1, Math.max(0.3, level))
        }
    }
}
