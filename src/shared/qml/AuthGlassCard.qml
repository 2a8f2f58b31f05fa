pragma ComponentBehavior: Bound
import QtQuick
import Corvanell.shared.qml

// A frosted glass card for the dark brand backdrop. `backdrop` is the item
// behind it to blur (the blur needs a hardware scene graph; the software one
// shows the plain translucent fill and builds no blur at all).
Item {
    id: card
    property real padding: 24
    property real radius: 28
    property bool elevated: false
    property Item backdrop: null
    default property alias content: inner.data
    implicitWidth: inner.implicitWidth + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding
    Accessible.role: Accessible.Pane
    Accessible.name: "Card"

    BoxShadow {
        x: -reach; y: -reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        color: "#8C15145A"
        offsetY: 30
        blur: 80
        spread: -20
        radius: card.radius
    }
    // Built only where the renderer can show it: never under the software
    // renderer, which has no shader effects.
    Loader {
        objectName: "glassBlur"
        anchors.fill: parent
        active: card.backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Unknown
                && GraphicsInfo.api !== GraphicsInfo.Software
        asynchronous: true
        source: "effects/GlassBlur.qml"
        onLoaded: item.card = card
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: Qt.rgba(1, 1, 1, card.elevated ? 0.22 : 0.16)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.32)
    }
    Item {
        id: inner
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
