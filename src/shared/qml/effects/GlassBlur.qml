pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects

// The frosted part of AuthGlassCard: its backdrop blurred behind the card,
// clipped to the card's rounded corners. Needs a hardware scene graph; the
// card loads it only there.
Item {
    id: blur
    // The AuthGlassCard (its `backdrop` and `radius` are read).
    property var card: null
    readonly property Item backdrop: card ? card.backdrop : null
    layer.enabled: true
    layer.effect: OpacityMask {
        maskSource: Rectangle { width: blur.width; height: blur.height; radius: blur.card ? blur.card.radius : 0 }
    }
    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        visible: false
        sourceItem: blur.backdrop
        sourceRect: blur.backdrop && blur.card ? blur.card.mapToItem(blur.backdrop, 0, 0, blur.card.width, blur.card.height) : Qt.rect(0, 0, 0, 0)
    }
    GaussianBlur {
        anchors.fill: parent
        source: behind
        radius: 28 * 2
        samples: 57
        deviation: 28
    }
}
