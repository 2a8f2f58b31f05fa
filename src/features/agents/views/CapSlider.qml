import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A cap amount slider: `dragged` while it moves, `released` with the final
// amount; its value label reads "$" and the amount in whole dollars.
Slider {
    id: slider
    property string name: ""
    signal dragged(real amount)
    signal released(real amount)
    Layout.fillWidth: true
    snapMode: Slider.SnapAlways
    live: true
    // A drag saves on release; a key press saves at once.
    onMoved: {
        dragged(value)
        if (!pressed) released(value)
    }
    onPressedChanged: if (!pressed) released(value)
    Accessible.role: Accessible.Slider
    Accessible.name: name
    ToolTip {
        parent: slider.handle
        visible: slider.pressed
        text: "$" + Math.round(slider.value)
    }
}
