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
    readonly property real contentWidth: {
        let w = 0
        for (let i = 0; i < blocks.count; ++i) {
            const item = blocks.itemAt(i)
            if (item) w = Math.max(w, item.implicitWidth)
        }
        return Math.min(maxWidth, w)
    }
    spacing: 8

    Accessible.role: Accessible.StaticText
    Accessible.name: text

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
        }
    }
}
