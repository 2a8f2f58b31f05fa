pragma ComponentBehavior: Bound
import QtQuick
import Corvanell

// A reply rendered as Markdown, one selectable text per block: while a reply
// streams in, only its last block's text changes, so the finished blocks
// above it are not laid out again.
Column {
    id: body
    property string text: ""
    property color textColor: Theme.ink
    property real maxWidth: 400
    // The widest block's laid-out width, at most maxWidth; set (not bound) as
    // blocks change, so the bubble can fit short replies. It reads the width of
    // the one layout each block makes (contentWidth): asking a wrapped text for
    // its implicit width would lay it out a second time, unwrapped.
    property real contentWidth: 0
    function measure() {
        let w = 0
        for (let i = 0; i < blocks.count; ++i) {
            const item = blocks.itemAt(i)
            if (item) w = Math.max(w, item.contentWidth)
        }
        contentWidth = Math.min(maxWidth, Math.ceil(w))
    }
    onMaxWidthChanged: measure()
    spacing: 8

    MarkdownBlockModel { id: blockModel; text: body.text }

    Repeater {
        id: blocks
        model: blockModel
        delegate: TextEdit {
            required property string blockText
            width: body.maxWidth
            text: blockText
            textFormat: TextEdit.MarkdownText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: body.textColor
            font.pixelSize: 14
            // Links are shown as links; activating one opens nothing.
            onLinkActivated: function(link) {}
            Accessible.role: Accessible.StaticText
            Accessible.name: blockText
            onContentWidthChanged: body.measure()
        }
        onItemAdded: body.measure()
        onItemRemoved: body.measure()
    }
}
