import QtQuick
import Corvanell

// The backdrop photograph chosen by width class, covering the area, centred
// left to right and placed vertically at `alignment` (-1 top .. 1 bottom).
// The picture is chosen once the layout has settled (a screen is first laid
// out at zero width, and at start beside the first frame's chrome) and
// decoded off the UI thread, at about the size it is drawn, by the
// "backdrop" image provider (PNG only, so no image-format plugin is loaded;
// from a smaller copy made ahead where that covers the size). While a new
// one decodes (the window was resized), the previous one stays.
Item {
    id: p
    property real alignment: 0
    property real windowWidth: width
    readonly property string asset: Theme.backdropAsset(windowWidth)
    // Pictures asked for so far: each (asset, size) is decoded at most once.
    property int decodes: 0
    clip: true

    // Decoding sizes step by this much; the picture is kept while it covers
    // the area and is less than two steps too large, so a resize by a few
    // pixels decodes nothing.
    readonly property int sizeStep: 128
    property string shownAsset: ""
    property size shownSize: Qt.size(0, 0)

    function stepUp(v) { return Math.ceil(v / sizeStep) * sizeStep }
    function fits(decoded, wanted) { return decoded >= wanted && decoded - wanted < 2 * sizeStep }
    function choose() {
        if (width <= 0 || height <= 0) return
        if (asset === shownAsset && fits(shownSize.width, width) && fits(shownSize.height, height)) return
        var size = Qt.size(stepUp(width), stepUp(height))
        // The picture on screen goes to the back until the new one is ready
        // (the cache hands it over without decoding it again). Sources are
        // cleared before sizes change, so nothing is decoded on the way.
        previous.source = ""
        if (img.status === Image.Ready) {
            previous.sourceSize = img.sourceSize
            previous.source = img.source
        }
        img.source = ""
        img.sourceSize = size
        shownSize = size
        shownAsset = asset
        img.source = "image://backdrop/" + asset
        ++decodes
    }
    // Runs choose() once the size has held still for a moment, however often
    // it is asked. A start lays the page out first beside the navigation
    // chrome drawn for the first frame (a narrower width class) and a turn
    // later without it; a window being resized passes through many sizes.
    // Only the last size is decoded: a picture never shown costs the image
    // thread as much as the one that is.
    function chooseLater() {
        settle.restart()
    }
    Timer {
        id: settle
        interval: 50
        onTriggered: p.choose()
    }
    onAssetChanged: chooseLater()
    onWidthChanged: chooseLater()
    onHeightChanged: chooseLater()
    Component.onCompleted: chooseLater()

    component Cover: Image {
        // Cover fit: decoded to cover `sourceSize`, drawn to cover the area
        // (`areaWidth` x `areaHeight`), placed vertically at `placement`.
        property real areaWidth: 0
        property real areaHeight: 0
        property real placement: 0
        readonly property real k: Math.max(areaWidth / Math.max(1, implicitWidth), areaHeight / Math.max(1, implicitHeight))
        width: implicitWidth * k
        height: implicitHeight * k
        x: (areaWidth - width) / 2
        y: (areaHeight - height) * (placement + 1) / 2
        fillMode: Image.PreserveAspectCrop
        smooth: true
        asynchronous: true
        cache: true
    }
    Cover {
        id: previous
        areaWidth: p.width
        areaHeight: p.height
        placement: p.alignment
        visible: img.status !== Image.Ready
    }
    Cover {
        id: img
        areaWidth: p.width
        areaHeight: p.height
        placement: p.alignment
        objectName: "backdropImage"
        onStatusChanged: if (status === Image.Ready) previous.source = ""
    }
}
