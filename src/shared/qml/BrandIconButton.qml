import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml

// A round button holding one brand line icon; its tooltip is its name, which
// is also its accessible name.
T.AbstractButton {
    id: b
    property string name
    property string iconName: "spark"
    // An icon of its own (SVG text, drawn in the tint) in place of a brand one.
    property string iconSvg: ""
    property real iconSize: 22
    property real iconRotation: 0
    property color tint: Theme.ink
    signal activated()

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: name
    // Controls' buttons ignore the accessibility bus's press in this Qt.
    Accessible.onPressAction: if (enabled) b.activated()
    onClicked: b.activated()
    T.ToolTip.visible: hovered && name.length > 0
    T.ToolTip.text: name
    T.ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: b.hovered || b.down ? Theme.withOpacity(b.tint, b.down ? 0.14 : 0.08) : "transparent"
        border.width: b.activeFocus ? 1 : 0
        border.color: b.tint
    }
    contentItem: Item {
        VectorImage {
            visible: b.iconSvg.length > 0
            anchors.centerIn: parent
            width: b.iconSize
            height: b.iconSize
            svg: b.iconSvg
            tint: b.tint
            Accessible.ignored: true
        }
        SolvaneIcon {
            visible: b.iconSvg.length === 0
            anchors.centerIn: parent
            name: b.iconName
            size: b.iconSize
            color: b.tint
            strokeWidth: 1.8
            rotation: b.iconRotation
            Accessible.ignored: true
        }
    }
}
