import QtQuick
import Qt5Compat.GraphicalEffects

// The frosted part of SolvaneBottomBar: the part of its backdrop under the
// bar, blurred. Needs a hardware scene graph; the bar loads it only there.
//
// The backdrop is taken once, and again only when the bar moves or resizes,
// never live: a live layer renders the whole backdrop item (the page, a
// long chat with it) a second time into a renderer of its own at every
// change, and that renderer keeps the memory of the largest page it drew
// (170 MB after one long streamed reply). The page is laid out above the
// bar, so what lies under it does not change while a page scrolls or grows.
Item {
    id: blur
    // The bar's backdrop: the item whose part under this one is blurred.
    property Item backdrop: null
    clip: true
    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        visible: false
        live: false
        sourceItem: blur.backdrop
        sourceRect: blur.backdrop ? blur.mapToItem(blur.backdrop, 0, 0, blur.width, blur.height) : Qt.rect(0, 0, 0, 0)
        onSourceRectChanged: scheduleUpdate()
        onSourceItemChanged: scheduleUpdate()
    }
    GaussianBlur {
        anchors.fill: parent
        source: behind
        radius: 40
        samples: 41
        deviation: 20
        // Blurred once per backdrop taken, not at every frame: 41 samples a
        // pixel in two passes over the bar doubled each frame's cost on a
        // software rasteriser (llvmpipe), and every frame of a chat counts.
        cached: true
    }
}
