pragma ComponentBehavior: Bound
import QtQuick
import Corvanell.shared.qml
import Corvanell.features.chat

// A reply rendered as Markdown, one selectable text per block: while a reply
// streams in, only its last block's text changes, so the finished blocks
// above it are not laid out again.
Column {
    id: body
    // The blocks to show: a chat reply's (ChatMessageBlocks, which feeds
    // itself from the message list), or a MarkdownBlockModel given a text.
    required property MarkdownBlockModel blocks
    property color textColor: Theme.ink
    property real maxWidth: 400
    // The widest block's laid-out width, at most maxWidth; set (not bound) as
    // blocks change, so the bubble can fit short replies. It reads the width of
    // the one layout each block makes (contentWidth): asking a wrapped text for
    // its implicit width would lay it out a second time, unwrapped. A block
    // with a line that reads from the right counts as maxWidth wide: the text
    // aligns that line to the right edge of its whole width, which the bubble
    // must then reach.
    property real contentWidth: 0
    // The widest block's width; a block that widens updates it alone, only a
    // narrowing of the widest block (or a removed block) walks every block.
    property real widest: 0
    function measure() {
        let w = 0
        for (let i = 0; i < blocks.count; ++i) {
            const item = blocks.itemAt(i)
            if (item) w = Math.max(w, item.inkWidth)
        }
        widest = w
        contentWidth = Math.min(maxWidth, Math.ceil(w))
    }
    function blockWidthChanged(now, before) {
        if (now >= widest) {
            widest = now
            contentWidth = Math.min(maxWidth, Math.ceil(now))
        } else if (before >= widest) {
            measure()
        }
    }
    onMaxWidthChanged: measure()
    // The part of the body on screen, in its own coordinates: a block more
    // than `drawMargin` outside it is not drawn. Its text is hidden (not
    // visible, so its nodes leave the scene graph: on OpenGL every drawn
    // glyph of a long reply held its share of vertex-buffer memory, and the
    // software renderer walks every node it holds at each frame, and each
    // node under a row that moves). The block keeps its place and size (its
    // slot in the column stays), its text, selection and accessible name.
    // By default every block is drawn; `showArea` sets it from the
    // scrolling area that holds the body.
    property real shownTop: -Infinity
    property real shownBottom: Infinity
    readonly property real drawMargin: 400
    function showArea(area) {
        if (!area) {
            shownTop = -Infinity
            shownBottom = Infinity
            return
        }
        const top = mapFromItem(area, 0, 0).y
        shownTop = top
        shownBottom = top + area.height
    }
    // The gap between blocks is each block's top padding: the pieces of a
    // long code block (`continuesBlock`) follow each other with none.
    readonly property real blockGap: 8

    Repeater {
        id: blocks
        model: body.blocks
        // Each block's text sits in a slot of its own that keeps its place in
        // the column while the text is hidden (a column skips hidden items).
        delegate: Item {
            id: slot
            required property string blockText
            required property bool continuesBlock
            required property bool rightToLeft
            required property int index
            readonly property alias edit: block
            // The width the block takes in the bubble (see contentWidth).
            readonly property real inkWidth: rightToLeft ? body.maxWidth : block.contentWidth
            property real measuredWidth: 0
            onInkWidthChanged: {
                const before = measuredWidth
                measuredWidth = inkWidth
                body.blockWidthChanged(inkWidth, before)
            }
            // A block that reads from the right has its width from the start.
            Component.onCompleted: if (rightToLeft) {
                measuredWidth = inkWidth
                body.blockWidthChanged(inkWidth, 0)
            }
            readonly property bool nearView: slot.y + slot.height >= body.shownTop - body.drawMargin
                                             && slot.y <= body.shownBottom + body.drawMargin
            width: body.maxWidth
            height: block.height
            TextEdit {
                id: block
                width: slot.width
                visible: slot.nearView
                topPadding: slot.index > 0 && !slot.continuesBlock ? body.blockGap : 0
                textFormat: TextEdit.MarkdownText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: body.textColor
                font.pixelSize: 14
                // Links are shown as links; activating one opens nothing.
                onLinkActivated: function(link) {}
                Accessible.role: Accessible.StaticText
                Accessible.name: slot.blockText
                // Filled once the TextEdit is complete: completing clears its document.
                property bool complete: false
                Component.onCompleted: complete = true
                MarkdownFill {
                    document: block.textDocument
                    markdown: block.complete ? slot.blockText : ""
                }
            }
        }
        onItemRemoved: body.measure()
    }
}
