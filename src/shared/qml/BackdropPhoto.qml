import QtQuick
import Corvanell.shared.qml

// A brand photograph (the backdrop chosen by width class unless `asset`
// names another), covering the area, centred left to right and placed
// vertically at `alignment` (-1 top .. 1 bottom).
// The picture is chosen once the layout has settled (a screen is first laid
// out at zero width, and at start beside the first frame's chrome) and
// decoded off the UI thread by the "backdrop" image provider (PNG only, so
// no image-format plugin is loaded; from a smaller copy made ahead where
// that covers the size), at about half the size it is drawn (the pictures
// are soft gradients; drawn smoothly enlarged they look the same, in a
// quarter of the memory), keeping only the part the area shows. While a new one decodes (the window was resized),
// the previous one stays.
Item {
    id: p
    property real alignment: 0
    property real windowWidth: width
    property string asset: Theme.backdropAsset(windowWidth)
    // Pictures asked for so far, and whether a choice waits for the size to
    // settle.
    property int decodes: 0
    readonly property bool settling: settle.running
    clip: true

    // Decoding sizes step by this much; the scale is kept while it covers
    // the area and is less than two steps too large. The part kept follows
    // the area: a picture is decoded again when the area settles at a size
    // or alignment its part does not cover (a smaller area within it decodes
    // nothing).
    readonly property int sizeStep: 128
    property string shownAsset: ""
    property size shownSize: Qt.size(0, 0)

    function stepUp(v) { return Math.ceil(v / sizeStep) * sizeStep }
    function fits(decoded, wanted) { return decoded >= wanted && decoded - wanted < 2 * sizeStep }
    function covers(outer, inner) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
            && inner.y + inner.height <= outer.y + outer.height
    }
    function choose() {
        if (width <= 0 || height <= 0) return
        var same = asset === shownAsset && fits(shownSize.width, width) && fits(shownSize.height, height)
        var size = same ? shownSize : Qt.size(stepUp(width), stepUp(height))
        var decoded = Theme.backdropDecodedSize(asset, size)
        var crop = Theme.backdropCrop(decoded, Qt.size(width, height), alignment)
        if (same && covers(img.crop, crop)) return
        // The picture on screen goes to the back until the new one is ready
        // (the cache hands it over without decoding it again). Sources are
        // cleared before sizes change, so nothing is decoded on the way.
        previous.source = ""
        if (img.status === Image.Ready) {
            previous.sourceSize = img.sourceSize
            previous.decoded = img.decoded
            previous.crop = img.crop
            previous.source = img.source
        }
        img.source = ""
        img.sourceSize = size
        img.decoded = decoded
        img.crop = crop
        shownSize = size
        shownAsset = asset
        img.source = "image://backdrop/" + asset + "?crop=" + [crop.x, crop.y, crop.width, crop.height].join(",")
            + "&half=1"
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
    onAlignmentChanged: chooseLater()
    Component.onCompleted: chooseLater()

    component Cover: Image {
        // Cover fit: the picture decoded at `decoded` size is drawn to cover
        // the area (`areaWidth` x `areaHeight`), placed vertically at
        // `placement`; this image holds its part `crop` and is drawn where
        // that part lies.
        property real areaWidth: 0
        property real areaHeight: 0
        property real placement: 0
        property size decoded: Qt.size(0, 0)
        property rect crop: Qt.rect(0, 0, 0, 0)
        readonly property real k: Math.max(areaWidth / Math.max(1, decoded.width), areaHeight / Math.max(1, decoded.height))
        readonly property real partX: (areaWidth - decoded.width * k) / 2 + crop.x * k
        readonly property real partY: (areaHeight - decoded.height * k) * (placement + 1) / 2 + crop.y * k
        readonly property bool partCovers: partX <= 0.5 && partY <= 0.5 && partX + crop.width * k >= areaWidth - 0.5
                                           && partY + crop.height * k >= areaHeight - 0.5
        // While the area is larger than the part (a resize that has not
        // settled yet), the part itself is drawn to cover it.
        readonly property real kPart: Math.max(areaWidth / Math.max(1, crop.width), areaHeight / Math.max(1, crop.height))
        width: crop.width * (partCovers ? k : kPart)
        height: crop.height * (partCovers ? k : kPart)
        x: partCovers ? partX : (areaWidth - width) / 2
        y: partCovers ? partY : (areaHeight - height) * (placement + 1) / 2
        fillMode: Image.Stretch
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
