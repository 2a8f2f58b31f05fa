import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml

// A modal sheet at the bottom of the window, as tall as its content and
// never taller than the window less `topGap`; longer content scrolls inside.
// Its height follows the content as it changes (a sheet filled just before
// it opens, a line shown later), so its last control stays on screen.
//
// With `draggable` it is a share of the window's height instead: it opens at
// `initialFraction` and a grab bar at its top resizes it between
// `minFraction` and `maxFraction`. A vertical drag on the content first
// resizes the sheet (up to its largest, or down to its smallest once the
// content is scrolled to its top) and then scrolls the content.
Popup {
    id: sheet
    default property alias content: body.data
    // What the bus calls the sheet.
    property string title: ""
    property real maxWidth: 640
    property real topGap: 24
    property bool draggable: false
    property real initialFraction: 0.7
    property real minFraction: 0.4
    property real maxFraction: 0.95
    // The share of the window's height a draggable sheet takes.
    property real fraction: initialFraction
    readonly property alias body: body
    readonly property alias scroller: scroller
    readonly property alias grip: grip
    readonly property real windowHeight: parent ? parent.height : 0

    // Moves a draggable sheet's top edge by `up` pixels (negative: down),
    // resizing it first and scrolling its content with what is left.
    function dragBy(up) {
        if (up > 0) {
            const grow = Math.min(up, Math.max(0, (maxFraction - fraction) * windowHeight))
            if (grow > 0)
                fraction += grow / windowHeight
            scroller.scrollBy(up - grow)
        } else if (up < 0) {
            const scrolled = Math.min(-up, scroller.contentY)
            scroller.scrollBy(-scrolled)
            const shrink = -up - scrolled
            if (shrink > 0 && windowHeight > 0)
                fraction = Math.max(minFraction, fraction - shrink / windowHeight)
        }
    }
    function resizeTo(share) {
        fraction = Math.max(minFraction, Math.min(maxFraction, share))
    }

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    topPadding: draggable ? 28 : padding
    spacing: 12
    width: parent ? Math.min(parent.width, maxWidth) : 480
    height: draggable ? Math.round(windowHeight * fraction)
                      : Math.min(parent ? Math.max(0, parent.height - topGap) : Infinity,
                                 body.implicitHeight + topPadding + bottomPadding)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    onAboutToShow: if (draggable) fraction = initialFraction

    background: Rectangle { radius: 20; color: Theme.cardColor }

    // Named, not the default: the sheet's own children go to `content`.
    contentData: [
        Flickable {
            id: scroller
            objectName: "sheetScroller"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            // A draggable sheet takes drags itself (they resize it first) and
            // scrolls on the wheel below.
            interactive: !sheet.draggable && contentHeight > height
            ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            function scrollBy(dy) {
                contentY = Math.max(0, Math.min(contentY + dy, contentHeight - height))
            }

            DragHandler {
                enabled: sheet.draggable
                target: null
                xAxis.enabled: false
                property real lastY: 0
                function follow() {
                    const y = centroid.scenePosition.y
                    sheet.dragBy(lastY - y)
                    lastY = y
                }
                onActiveChanged: if (active) { lastY = centroid.scenePressPosition.y; follow() }
                onCentroidChanged: if (active) follow()
            }
            WheelHandler {
                enabled: sheet.draggable
                target: null
                onWheel: event => scroller.scrollBy(-event.angleDelta.y / 120 * 48)
            }

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: sheet.spacing
                Accessible.role: Accessible.Dialog
                Accessible.name: sheet.title
            }
        },

        // The grab bar in the top padding: drag it to resize a draggable sheet.
        Item {
            id: grip
            objectName: "sheetGrip"
            visible: sheet.draggable
            x: -sheet.leftPadding
            y: -sheet.topPadding
            width: sheet.width
            height: sheet.topPadding
            Accessible.role: Accessible.Grip
            Accessible.name: "Resize sheet"
            Accessible.onIncreaseAction: sheet.resizeTo(sheet.fraction + 0.1)
            Accessible.onDecreaseAction: sheet.resizeTo(sheet.fraction - 0.1)
            Rectangle {
                anchors.centerIn: parent
                width: 36
                height: 4
                radius: 2
                color: Qt.rgba(0.53, 0.56, 0.59, 0.4)
            }
            DragHandler {
                target: null
                xAxis.enabled: false
                property real lastY: 0
                cursorShape: Qt.SizeVerCursor
                // The grip resizes only: the content stays where it is.
                function follow() {
                    const y = centroid.scenePosition.y
                    sheet.resizeTo(sheet.fraction + (lastY - y) / Math.max(1, sheet.windowHeight))
                    lastY = y
                }
                onActiveChanged: if (active) { lastY = centroid.scenePressPosition.y; follow() }
                onCentroidChanged: if (active) follow()
            }
        }
    ]
}
