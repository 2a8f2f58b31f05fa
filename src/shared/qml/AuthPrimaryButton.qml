import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml

// The filled ink button of the sign-in screens; busy shows a spinner and,
// like a missing action, disables it.
ButtonBase {
    id: b
    property string label: ""
    property var callback: null
    property bool busy: false
    implicitHeight: 54
    enabled: !busy && callback !== null
    // With the button as `this`: this Qt crashes calling a compiled function
    // with none.
    onClicked: if (!busy && callback) callback.call(b)
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Controls' buttons ignore the accessibility bus's press in this Qt.
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !b.busy
            text: b.label
            font: Theme.font("lg")
            color: Theme.cream
        }
        T.BusyIndicator {
            anchors.centerIn: parent
            visible: b.busy
            running: b.busy
            width: 20; height: 20
            padding: 0
            contentItem: Item {
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = "#FFFEF8"
                        ctx.lineWidth = 2
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 1, 0, Math.PI * 1.5)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: b.busy }
                }
            }
            Accessible.name: "Working"
        }
    }
    background: Item {
        BoxShadow {
            x: -reach; y: -reach
            width: parent.width + 2 * reach
            height: parent.height + 2 * reach
            color: "#8C15145A"; offsetY: 3; blur: 12; radius: 16
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.ink
            opacity: b.enabled || b.busy ? (b.down ? 0.85 : 1) : 0.6
        }
    }
}
