import QtQuick
import Corvanell.shared.qml

// The generic button, in one of four looks (`variant`):
//   "filled"   the theme's filled button (the default),
//   "outlined" a thin edge, the label in the primary colour (`outlined: true`
//              says the same),
//   "text"     the label alone in `tint`, a light wash on hover and press,
//   "icon"     `iconName` (or, without one, the label as a glyph) in `tint`;
//              give it an `Accessible.name` (its tooltip text).
// Without an action (`callback` null) it is disabled. The accessible name is
// the label; a press from the accessibility bus clicks it when enabled.
ButtonBase {
    id: b
    property string label: ""
    property bool outlined: false
    property string variant: outlined ? "outlined" : "filled"
    property var callback: null
    property string iconName: ""
    property real iconSize: 20
    // A glyph label's pixel size (0: the button font's).
    property real glyphSize: 0
    property color tint: Theme.primary
    // A filled button's own colour (a red "Delete", say); the theme's when unset.
    property color fill: "transparent"
    readonly property bool compact: variant === "text" || variant === "icon"
    readonly property color foreground: variant === "filled" ? Theme.buttonForeground : tint
    signal triggered()
    text: label
    enabled: callback !== null
    hoverEnabled: true
    leftPadding: variant === "icon" ? 8 : compact ? 12 : 24
    rightPadding: leftPadding
    topPadding: compact ? 8 : 12
    bottomPadding: topPadding
    font: Theme.buttonLabelFont()
    // With the button as `this`: this Qt crashes calling a compiled function
    // with none.
    onClicked: { if (callback) callback.call(b); triggered() }
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Controls' buttons ignore the accessibility bus's press in this Qt.
    Accessible.onPressAction: if (enabled) clicked()
    // The label's size, for the content's implicit size (no ids inside the
    // deferred content).
    TextMetrics {
        id: metrics
        font: b.glyphSize > 0 ? Qt.font({ family: b.font.family, pixelSize: b.glyphSize }) : b.font
        text: b.label
    }
    contentItem: Item {
        implicitWidth: b.iconName !== "" ? b.iconSize : Math.ceil(metrics.advanceWidth)
        implicitHeight: b.iconName !== "" ? b.iconSize : Math.ceil(metrics.height)
        opacity: b.enabled ? 1 : (b.compact ? 0.4 : 0.5)
        SolvaneIcon {
            anchors.centerIn: parent
            visible: b.iconName !== ""
            name: b.iconName
            size: b.iconSize
            color: b.foreground
            Accessible.ignored: true
        }
        Text {
            anchors.fill: parent
            visible: b.iconName === ""
            text: b.label
            font: metrics.font
            color: b.foreground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        radius: b.compact ? 8 : 12
        color: b.variant === "filled" ? (b.fill.a > 0 ? b.fill : Theme.buttonBackground)
             : b.compact && b.enabled && (b.down || b.hovered) ? Qt.rgba(b.tint.r, b.tint.g, b.tint.b, b.down ? 0.16 : 0.08)
             : "transparent"
        border.width: b.variant === "outlined" ? 1 : 0
        border.color: Theme.dark ? Theme.lineDark : Theme.line
        opacity: b.compact ? 1 : b.enabled ? (b.down ? 0.85 : 1) : 0.5
        // The keyboard's place: a ring just outside the button, in every look.
        Rectangle {
            objectName: "focusRing"
            visible: b.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.inputFocusedBorder
        }
    }
}
