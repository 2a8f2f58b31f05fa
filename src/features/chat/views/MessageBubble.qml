import QtQuick
import Corvanell.shared.qml
import Corvanell.features.chat

// One message as a bubble: the user's on the right in the accent colour,
// the agents' on the left with their avatar and name, delegations tinted
// and indented. Replies are Markdown; a typing placeholder shows only dots.
Item {
    id: row
    property var chat: null
    // The list the row comes from: an agent's reply reads its text from it.
    property ChatMessageListModel messages: null
    property string messageId: ""
    // The text of a plain row (the user's); an agent's reply comes from `messages`.
    property string content: ""
    property bool hasText: content.trim().length > 0
    property string typeName: "text"
    property string agentId: ""
    property string agentName: ""
    property bool agentKnown: false
    property string agentPhoto: ""
    property bool isUser: false
    property bool isDelegation: false
    property bool isTyping: false
    property var attachments: []
    property var proposals: []
    // The learned procedures the reply was written with (none after a restart).
    property var injectedSkillIds: []

    readonly property real indent: isDelegation && !isUser ? 32 : 0
    readonly property real avatarSpace: isUser ? 0 : 44
    readonly property real maxBubble: Math.min(640, (width - indent - avatarSpace - 48) * 0.85)
    readonly property color fill: isUser ? Theme.violet : isDelegation ? "#DDF3EF" : "#F0EFF4"
    readonly property color ink: isUser ? "white" : Theme.ink
    readonly property string nameLine: agentName + (typeName === "delegation" ? " → delegating"
                                                   : typeName === "delegationResponse" ? " (delegated reply)" : "")

    // The list the row scrolls in, and the list's item that holds the row
    // (a child of the list's content item), found once the row is placed.
    // A reply draws only its blocks near the list's area; without a list
    // every block is drawn.
    property Flickable view: null
    property Item slot: null
    function findView() {
        for (let p = row.parent; p && p.parent && p.parent.parent; p = p.parent) {
            const list = p.parent.parent
            if (p.parent === list.contentItem && list.contentY !== undefined) {
                slot = p
                view = list
                return
            }
        }
        slot = null
        view = null
    }
    Component.onCompleted: findView()
    onParentChanged: findView()
    // Where the row's top lies in the list's area and how tall that area is,
    // in 200 px steps: the reply places the part of it on screen again only
    // when one of them changes, so scrolling costs its blocks nothing between
    // steps. A step is half the body's draw margin: a block in view is
    // always drawn.
    readonly property int viewStep: view && slot ? Math.floor((slot.y - view.contentY) / 200) : 0
    readonly property int viewHeightStep: view ? Math.floor(view.height / 200) : 0
    // The reply's body, once made (a var: the loader gives a plain item).
    readonly property var body: markdown.item
    function showArea() {
        if (body) body.showArea(view)
    }
    onViewStepChanged: showArea()
    onViewHeightStepChanged: showArea()
    onViewChanged: showArea()

    // Placed by bindings, not layouts: every width is known when the row
    // is made, so its text is laid out once, at its final width (a layout
    // hands out widths only at its first polish, after the text was laid
    // out at the width it had then), and the row costs no layout engine.
    // The speaker's column: the name line over the avatar and the bubble.
    readonly property real columnX: isUser ? width - columnWidth - 16 : 12 + indent
    readonly property real columnWidth: Math.min(maxBubble + avatarSpace, width - 28 - indent)
    readonly property bool showsName: !isUser && agentKnown
    readonly property real lineTop: showsName ? nameText.height + 2 : 0
    // The line of the avatar and the bubble; a bubble lower than the avatar
    // sits at its middle.
    readonly property real avatarHeight: isUser ? 0 : 36
    readonly property real lineHeight: Math.max(avatarHeight, bubble.height)

    implicitHeight: lineTop + lineHeight + 8

    Text {
        id: nameText
        visible: row.showsName
        x: row.columnX + row.avatarSpace
        text: visible ? row.nameLine : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: "#7A7A8A"
    }

    // Only an agent's reply shows an avatar.
    // qmllint disable unqualified
    Loader {
        active: !row.isUser
        x: row.columnX
        y: row.lineTop + row.lineHeight - 36
        sourceComponent: AvatarWidget {
            size: 36
            name: row.agentKnown ? row.agentName : "?"
            photo: row.agentPhoto
        }
    }
    // qmllint enable unqualified

    // The shared, cached shadow: one picture for every bubble.
    BoxShadowFor {
        box: bubble
        boxOpaque: row.fill.a === 1
        radius: 14
        blur: 6
        offsetY: 1
        color: "#1F1B1F3B"
    }
    Rectangle {
        id: bubble
        // The bubble's room beside the avatar.
        readonly property real space: row.columnWidth - row.avatarSpace
        readonly property real innerMax: space - 24
        readonly property real contentW: row.isTyping ? dots.implicitWidth
            : Math.max(attachmentFlow.visible ? attachmentFlow.implicitWidth : 0,
                       plain.visible ? plain.fitWidth : 0,
                       markdown.visible && row.body ? row.body.contentWidth : 0,
                       cards.visible ? Math.min(320, innerMax) : 0)
        x: row.isUser ? row.columnX + space - width : row.columnX + row.avatarSpace
        // From its own height, not the line's: the line follows the bubble
        // a step later, and a reply placed in between (a step of the list)
        // would see the bubble far above its row.
        y: row.lineTop + Math.max(0, (row.avatarHeight - height) / 2)
        width: Math.min(space, contentW + 24)
        height: inner.height + 20
        radius: 14
        color: row.fill
        // The corner at the speaker's side, at the bottom, is less rounded.
        Rectangle {
            width: 14
            height: 14
            color: row.fill
            y: parent.height - height
            x: row.isUser ? parent.width - width : 0
            radius: 4
        }

        Column {
            id: inner
            x: 12
            y: 10
            width: bubble.width - 24
            spacing: 8

            // Made only while the reply is a typing placeholder. (Loaded
            // by its file: this Qt's Loader cannot make a component
            // declared in a document whose components are bound.)
            Loader {
                id: dots
                active: row.isTyping
                visible: active
                source: "TypingIndicator.qml"
            }
            // Made only for a message with attachments. The tiles flow in
            // all the room the bubble may take, and the bubble takes the
            // widest line of them: given only the bubble's width, the flow
            // would keep whatever narrow width it was first made at. The
            // user's tiles start at the bubble's right edge.
            // qmllint disable unqualified
            Loader {
                id: attachmentFlow
                active: !row.isTyping && row.attachments.length > 0
                visible: active
                x: row.isUser ? inner.width - width : 0
                width: bubble.innerMax
                sourceComponent: Flow {
                    layoutDirection: row.isUser ? Qt.RightToLeft : Qt.LeftToRight
                    spacing: 6
                    Repeater {
                        model: row.attachments
                        // An array model hands each entry over as modelData.
                        delegate: AttachmentTile {
                            required property var modelData
                            attachment: modelData
                        }
                    }
                }
            }
            // qmllint enable unqualified
            // Laid out once, in all the room the bubble may take: a text that
            // wraps there fills the bubble, one that does not gives the
            // bubble its width (the widest line). (A wrapped text given the
            // bubble's width reports a stale implicit width, and its
            // natural width costs a second layout.) Text set from the
            // right starts at the bubble's right edge.
            Text {
                id: plain
                readonly property bool wraps: lineCount > row.content.split("\n").length
                readonly property real fitWidth: wraps ? bubble.innerMax
                                                       : Math.min(Math.ceil(contentWidth) + 1, bubble.innerMax)
                visible: !row.isTyping && row.isUser && row.hasText
                x: effectiveHorizontalAlignment === Text.AlignRight ? inner.width - width : 0
                width: bubble.innerMax
                text: row.isUser ? row.content : ""   // agents' text is laid out by MarkdownBody only
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: row.ink
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // Made only for an agent's reply (kept while it is a typing
            // placeholder, so the reply's first text draws at once).
            // qmllint disable unqualified
            Loader {
                id: markdown
                active: !row.isUser
                visible: active && !row.isTyping && row.hasText
                width: inner.width
                onLoaded: row.showArea()
                sourceComponent: MarkdownBody {
                    blocks: ChatMessageBlocks {
                        messages: row.messages
                        messageId: row.messageId
                        active: markdown.visible
                    }
                    maxWidth: bubble.innerMax
                    textColor: row.ink
                }
            }
            // qmllint enable unqualified
            // Made only for a reply that proposes actions.
            // qmllint disable unqualified
            Loader {
                id: cards
                active: !row.isTyping && !row.isUser && row.proposals.length > 0
                visible: active
                width: inner.width
                sourceComponent: Column {
                    id: cardColumn
                    spacing: 8
                    Repeater {
                        model: row.proposals
                        ProposalCard {
                            required property var modelData
                            width: cardColumn.width
                            chat: row.chat
                            messageId: row.messageId
                            agentId: row.agentId
                            proposal: modelData
                        }
                    }
                }
            }
            // qmllint enable unqualified
            // Made only under a reply written with learned procedures
            // (loaded by its file, as the dots are).
            Loader {
                active: !row.isTyping && !row.isUser && row.injectedSkillIds.length > 0
                visible: active
                width: inner.width
                source: "SkillUsedChip.qml"
                onLoaded: {
                    item.agentId = Qt.binding(() => row.agentId)
                    item.skillIds = Qt.binding(() => row.injectedSkillIds)
                }
            }
        }
    }
}
