import QtQuick
import Qt5Compat.GraphicalEffects

// The frosted part of SolvaneBottomBar: the part of its backdrop under the
// bar, blurred. Needs a hardware scene graph; the bar loads it only there.
Item {
    id: blur
    // The bar's backdrop: the item whose part under this one is blurred.
    property Item backdrop: null
    clip: true
    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        visible: false
        sourceItem: blur.backdrop
        sourceRect: blur.backdrop ? blur.mapToItem(blur.backdrop, 0, 0, blur.width, blur.height) : Qt.rect(0, 0, 0, 0)
    }
    GaussianBlur {
        anchors.fill: parent
        source: behind
        radius: 40
        samples: 41
        deviation: 20
    }
}
