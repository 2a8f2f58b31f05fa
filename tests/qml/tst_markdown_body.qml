import QtQuick
import QtTest
import Corvanell.shared.qml
import Corvanell.features.chat

// A reply's Markdown as the chat draws it: each block filled in one edit
// looks exactly as a TextEdit given the same Markdown as its text, and a
// growing reply leaves its finished blocks alone.
TestCase {
    id: tc
    name: "MarkdownBody"
    width: 700
    height: 900
    visible: true
    when: windowShown

    Component {
        id: ownTextComponent
        TextEdit {
            width: 400
            textFormat: TextEdit.MarkdownText
            readOnly: true
            wrapMode: TextEdit.Wrap
            color: Theme.ink
            font.pixelSize: 14
        }
    }
    Component {
        id: filledComponent
        TextEdit {
            id: edit
            property string markdown
            property bool complete: false
            Component.onCompleted: complete = true
            width: 400
            textFormat: TextEdit.MarkdownText
            readOnly: true
            wrapMode: TextEdit.Wrap
            color: Theme.ink
            font.pixelSize: 14
            MarkdownFill { document: edit.textDocument; markdown: edit.complete ? edit.markdown : "" }
        }
    }
    Component {
        id: bodyComponent
        MarkdownBody {
            property alias text: ownBlocks.text
            maxWidth: 400
            blocks: MarkdownBlockModel { id: ownBlocks }
        }
    }

    // The body's block texts, in order (each sits in a slot of the column).
    function blocksOf(body) {
        const out = []
        for (let i = 0; i < body.children.length; ++i)
            if (body.children[i].edit) out.push(body.children[i].edit)
        return out
    }

    function test_a_filled_block_looks_like_the_text_edit_s_own_markdown_data() {
        return [
            { tag: "paragraph", md: "A paragraph with **bold**, *italic*, `code` and a [link](https://example.com) in it, long enough to wrap onto a second line of the block." },
            { tag: "heading", md: "## A heading" },
            { tag: "list", md: "- first point\n- second point with `code`\n  - nested\n1. one\n2. two" },
            { tag: "code", md: "```cpp\nint main() {\n\n    return 0;\n}\n```" },
            { tag: "quote", md: "> quoted text\n> over two lines" },
            { tag: "table", md: "| a | b |\n|---|---|\n| 1 | 2 |" },
        ]
    }
    function test_a_filled_block_looks_like_the_text_edit_s_own_markdown(data) {
        const own = createTemporaryObject(ownTextComponent, tc, { y: 0, text: data.md })
        const filled = createTemporaryObject(filledComponent, tc, { y: 450, markdown: data.md })
        verify(own.contentHeight > 0)
        compare(filled.contentHeight, own.contentHeight)
        compare(filled.contentWidth, own.contentWidth)
        compare(filled.textDocument.textDocument === undefined, own.textDocument.textDocument === undefined)
        const a = grabImage(own)
        const b = grabImage(filled)
        verify(a.equals(b), "the filled block is drawn differently")
    }

    function test_a_growing_reply_leaves_finished_blocks_alone() {
        const body = createTemporaryObject(bodyComponent, tc)
        const first = "The first paragraph, **finished** once the second one starts."
        body.text = first + "\n\nThe sec"
        tryCompare(body, "height", body.height)  // laid out
        let blocks = blocksOf(body)
        compare(blocks.length, 2)
        const kept = blocks[0]
        const growing = blocks[1]
        const keptChanges = signalSpy.createObject(tc, { target: kept, signalName: "textChanged" })
        const growingChanges = signalSpy.createObject(tc, { target: growing, signalName: "textChanged" })

        let text = first + "\n\nThe second paragraph"
        for (let i = 0; i < 20; ++i) {
            text += " grows"
            body.text = text
        }
        body.text = text + "\n\n- a list"
        blocks = blocksOf(body)
        compare(blocks.length, 3)
        verify(blocks[0] === kept, "the finished block was made again")
        verify(blocks[1] === growing)
        compare(keptChanges.count, 0)
        compare(growingChanges.count, 20)
        compare(kept.Accessible.name, first)
        compare(growing.Accessible.name, text.substring(first.length + 2))
        verify(body.contentWidth > 0 && body.contentWidth <= 400)
        grabImage(body).save(screenshotDir + "/markdown_growing_reply.png")
    }

    // A block too costly to read as Markdown shows its text as it is; the
    // blocks around it are still Markdown.
    function test_a_costly_block_is_shown_as_its_text() {
        const body = createTemporaryObject(bodyComponent, tc)
        let spans = ""
        for (let i = 0; i < 4000; ++i)
            spans += "`x` "
        body.text = "A **short** one.\n\n" + spans + "\n\nAnd *after*."
        const blocks = blocksOf(body)
        compare(blocks.length, 3)
        compare(blocks[0].getText(0, blocks[0].length), "A short one.")
        compare(blocks[1].getText(0, blocks[1].length), spans)
        compare(blocks[2].getText(0, blocks[2].length), "And after.")
        verify(blocks[1].contentHeight > blocks[0].contentHeight)
    }

    // A long code block arrives in pieces and is drawn as several blocks (only
    // the last one grows); stacked, they look exactly as one TextEdit given
    // the whole block.
    function test_a_long_streamed_code_block_looks_like_one_block() {
        let code = "```cpp\n"
        for (let i = 0; i < 110; ++i)
            code += "    auto value" + i + " = compute(input[" + i + "]);  // step " + i + "\n"
        code += "```"
        const body = createTemporaryObject(bodyComponent, tc)
        for (let end = 97; end < code.length + 97; end += 97)
            body.text = code.substring(0, end)
        const blocks = blocksOf(body)
        verify(blocks.length >= 2, "a long code block is one block")
        verify(blocks[1].parent.continuesBlock)
        compare(blocks[1].topPadding, 0)
        const own = createTemporaryObject(ownTextComponent, tc, { y: 0, text: code })
        tryCompare(body, "height", own.height)
        const a = grabImage(own)
        const b = grabImage(body)
        b.save(screenshotDir + "/markdown_long_code_block.png")
        verify(a.equals(b), "the pieces are drawn differently from the whole block")
    }

    // A reply streamed in pieces of any size (words appended to the open
    // paragraph or code block, marks and fences closed mid-piece, a piece
    // ending inside a character outside the basic plane) ends up drawn
    // exactly as the same reply given whole.
    Component {
        id: sideBodyComponent
        MarkdownBody {
            property alias text: ownBlocks.text
            maxWidth: 330
            blocks: MarkdownBlockModel { id: ownBlocks }
        }
    }
    function test_a_streamed_reply_looks_like_the_whole_reply_data() {
        return [
            { tag: "plain words", md: "A plain paragraph that grows word by word, with commas, full stops. And (brackets) - dashes! Even \"quotes\" and it's long enough to wrap onto more lines." },
            { tag: "marks closed later", md: "Words with **bold that closes later** and `a tick` and *an open one, then [a link](https://example.com) and www.example.org." },
            { tag: "heading, list, quote", md: "## A heading that grows\n\n- a list item that grows\n- and another\n\n> a quote, growing word by word" },
            { tag: "a fence mid-piece", md: "Before the code.\n\n```js\nlet a = 1;\n\nlet b = a + 1;\n```\nwords right after the fence" },
            { tag: "table", md: "| step | before | after |\n|---|---|---|\n| read | 1.2 s | 0.1 s |\n\nThe totals drop." },
            { tag: "carriage returns", md: "Line one\r\nline two\r\n\r\n```\r\ncode\r\n```\r\n\r\nEnd." },
            { tag: "outside the basic plane", md: "Faces \u{1F600}\u{1F680} and \u00E9t\u00E9 in words \u4E2D\u6587 that go on \u{1F600} and on." },
        ]
    }
    function test_a_streamed_reply_looks_like_the_whole_reply(data) {
        const whole = createTemporaryObject(sideBodyComponent, tc, { x: 360, text: data.md })
        for (const piece of [1, 3, 11]) {
            const streamed = createTemporaryObject(sideBodyComponent, tc, { x: 0 })
            for (let end = piece; end < data.md.length + piece; end += piece)
                streamed.text = data.md.substring(0, end)
            tryCompare(streamed, "height", whole.height)
            compare(streamed.contentWidth, whole.contentWidth, "pieces of " + piece)
            const a = grabImage(whole)
            const b = grabImage(streamed)
            if (!a.equals(b)) {
                b.save(screenshotDir + "/markdown_streamed_" + data.tag.replace(/[^a-z]+/g, "_") + ".png")
                a.save(screenshotDir + "/markdown_whole_" + data.tag.replace(/[^a-z]+/g, "_") + ".png")
            }
            verify(a.equals(b), "pieces of " + piece + " are drawn differently from the whole reply")
            streamed.destroy()
        }
        grabImage(whole).save(screenshotDir + "/markdown_streamed_" + data.tag.replace(/[^a-z]+/g, "_") + ".png")
    }

    Component { id: signalSpy; SignalSpy {} }
}
