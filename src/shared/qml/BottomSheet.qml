import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell

// A modal sheet at the bottom of the window, as tall as its content and
// never taller than the window less `topGap`; longer content scrolls inside.
// Its height follows the content as it changes (a sheet filled just before
// it opens, a line shown later), so its last control stays on screen.
Popup {
    id: sheet
    default property alias content: body.data
    // What the bus calls the sheet.
    property string title: ""
    property real maxWidth: 640
    property real topGap: 24
    readonly property alias body: body
    readonly property alias scroller: scroller

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    spacing: 12
    width: parent ? Math.min(parent.width, maxWidth) : 480
    height: Math.min(parent ? Math.max(0, parent.height - topGap) : Infinity,
                     body.implicitHeight + topPadding + bottomPadding)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    background: Rectangle { radius: 20; color: Theme.cardColor }

    // Named, not the default: the sheet's own children go to `content`.
    contentData: Flickable {
        id: scroller
        objectName: "sheetScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: sheet.spacing
            Accessible.role: Accessible.Dialog
            Accessible.name: sheet.title
        }
    }
}
