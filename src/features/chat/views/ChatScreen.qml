import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.chat

// The conversation with one agent: the app bar, the messages (newest at the
// bottom; older pages load as the user scrolls up), the approval banner, the
// key banners and the composer.
Page {
    id: screen
    objectName: "chatScreen"
    property string agentId: ""
    readonly property alias model: vm
    readonly property alias list: list
    readonly property alias composer: composer
    // The sheets are made on first use (null until then): a screen opened
    // to read a conversation builds none of them.
    readonly property var plusSheet: plusSheetLoader.item
    readonly property var delegateSheet: delegateSheetLoader.item
    readonly property var addAgentSheet: addAgentSheetLoader.item
    function openPlusSheet() {
        plusSheetLoader.active = true
        screen.plusSheet.open()
    }
    // The delegate sheet, filled with the agent's name and the agents it may hand off to.
    function showDelegateSheet(name, candidates) {
        delegateSheetLoader.active = true
        screen.delegateSheet.show(name, candidates)
    }
    function showAddAgentSheet(candidates) {
        addAgentSheetLoader.active = true
        screen.addAgentSheet.candidates = candidates
        screen.addAgentSheet.open()
    }

    background: null
    Accessible.role: Accessible.Pane
    Accessible.name: "Chat"

    ChatScreenModel {
        id: vm
        agentId: screen.agentId
        onPrefillTaken: function(text) {
            composer.text = text
            composer.field.cursorPosition = text.length
            composer.field.forceActiveFocus()
        }
        onReplyFinished: screen.keyboardBackAfterReply()
    }

    // A finished reply gives the composer the keyboard while the user is still here.
    PageKeyboard {
        id: pageKeyboard
        page: screen
    }
    function keyboardBackAfterReply() {
        pageKeyboard.giveBackTo(composer.field)
    }

    Component.onCompleted: {
        composer.text = vm.draft
        composer.field.cursorPosition = composer.text.length
    }
    // After the first frame: a waiting prefill replaces the draft, and the
    // composer takes the keyboard (the router's stack view places a page, and
    // gives the page itself the focus, after building it).
    property bool prefillChecked: false
    Timer {
        interval: 0
        running: true
        onTriggered: {
            composer.field.forceActiveFocus()
            vm.takePrefill()
            screen.prefillChecked = true
        }
    }
    Connections {
        target: composer.field
        function onTextChanged() { vm.setDraft(composer.text) }
    }

    function sendNow() {
        if (sendText(composer.text)) composer.text = ""
    }

    // Sends `text` (the composer's, or what the voice bar heard as it is);
    // once sent, the view and the keyboard come back to the conversation.
    function sendText(text) {
        if (vm.keysLoading || !vm.send(text)) return false
        scrollToEnd()
        composer.field.forceActiveFocus()
        return true
    }

    // The list is drawn bottom to top: its beginning is the newest message.
    function scrollToEnd() { scrollTimer.restart() }
    readonly property bool scrollingToEnd: scrollTimer.running || scrollAnimation.running

    // A row at the bottom that grows (a streamed reply) keeps its bottom
    // edge, so on its own the list would push every row above it up and
    // follow the reply's last line. It follows only while the whole row
    // fits: once the row's top reaches the top of the view, the view holds
    // still and the row grows below it, so the reply reads from its start
    // while it streams and nothing else on screen moves. Away from the end,
    // what the user is reading never moves; a user who goes back to the end
    // of a reply taller than the view follows it again.
    readonly property real heldTopMargin: 8
    function newestRowGrew(row, grown) {
        if (scrollAnimation.running || list.dragging || list.flicking) return
        const atEnd = list.contentY + list.height >= list.originY + list.contentHeight - grown - 1
        // The list has already moved the row's top up by what it grew.
        const topWasShown = row.y + grown >= list.contentY + heldTopMargin - 0.5
        if (!atEnd)
            list.contentY -= grown
        else if (topWasShown)
            list.contentY = Math.min(list.contentY, row.y - heldTopMargin)
    }
    Timer {
        id: scrollTimer
        interval: 100
        onTriggered: {
            // A view already there stays as it is, following a reply that
            // starts at once.
            const to = screen.newestShown()
            if (Math.abs(list.contentY - to) < 1) return
            scrollAnimation.to = to
            scrollAnimation.start()
        }
    }
    // The end of the list, or the newest row's top when it is taller than
    // the view.
    function newestShown() {
        const end = list.originY + list.contentHeight - list.height
        const newest = list.itemAtIndex(0)
        return newest ? Math.min(end, newest.y - heldTopMargin) : end
    }
    NumberAnimation {
        id: scrollAnimation
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
        // The rows laid out on the way, and a reply that grew meanwhile,
        // move the place it was headed for.
        onFinished: list.contentY = screen.newestShown()
    }

    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4 + App.menuButtonInset
            anchors.rightMargin: 4
            AppButton {
                objectName: "backButton"
                label: "←"
                variant: "icon"
                glyphSize: 18
                tint: Theme.ink
                callback: function() { vm.back() }
                Accessible.name: "Home"
                ToolTip.visible: hovered
                ToolTip.text: "Home"
            }
            // The chat header: one agent, several, or none known.
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                // The same avatar as the bubbles below.
                Repeater {
                    model: vm.headerAgents.count === 1 ? vm.headerAgents : null
                    AvatarWidget {
                        id: headerAvatar
                        required property var model
                        objectName: "headerAvatar"
                        size: 32
                        name: headerAvatar.model.name
                        photo: headerAvatar.model.photo
                        online: true
                    }
                }
                Row {
                    visible: vm.headerAgents.count > 1
                    spacing: -10
                    // Made only for several agents (the one agent's avatar is above).
                    Repeater {
                        model: vm.headerAgents.count > 1 ? vm.headerAgents : null
                        Rectangle {
                            id: stacked
                            required property var model
                            required property int index
                            visible: index < 4
                            width: 36
                            height: 36
                            radius: 18
                            color: Theme.pageBackground
                            AvatarWidget {
                                anchors.centerIn: parent
                                size: 32
                                name: stacked.model.name
                                photo: stacked.model.photo
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        Layout.fillWidth: true
                        text: vm.title
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Theme.ink
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "chatSubtitle"
                        Layout.fillWidth: true
                        visible: vm.subtitle.length > 0
                        text: vm.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#7A7A8A"
                        elide: Text.ElideRight
                    }
                }
            }
            AppButton {
                implicitWidth: 40
                implicitHeight: 40
                variant: "icon"
                iconName: "search"
                tint: Theme.ink
                callback: function() { vm.openSearch() }
                Accessible.name: "Search all conversations"
                ToolTip.visible: hovered
                ToolTip.text: "Search all conversations"
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Shown only when the conversation is slow to come: most open
            // within a frame or two, and a spinner that flashes for them
            // would only ask for a frame after frame while the rows load.
            Timer {
                id: slowLoad
                interval: 300
                running: vm.loading
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.loading && !slowLoad.running
                running: visible
                Accessible.name: "Loading conversation"
            }
            Text {
                anchors.centerIn: parent
                visible: !vm.loading && vm.error.length > 0
                text: "Error: " + vm.error
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // Made only for a conversation with no messages yet.
            // qmllint disable unqualified
            Loader {
                anchors.centerIn: parent
                active: !vm.loading && vm.error.length === 0 && vm.messages.totalCount === 0
                visible: active
                sourceComponent: Column {
                    spacing: 12
                    AvatarWidget {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 80
                        name: vm.agentKnown ? vm.agentName : "Agent"
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Start a conversation with " + (vm.agentKnown ? vm.agentName : "your agent")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: "#6B6B7B"
                        horizontalAlignment: Text.AlignHCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            // qmllint enable unqualified

            ListView {
                id: list
                objectName: "chatMessages"
                anchors.fill: parent
                // Visible while the conversation loads: its rows are made as
                // the load ends, before `loading` turns false, and a row made
                // in a hidden list lays nothing out (its columns skip hidden
                // children), so it would come out a fraction of its height
                // and the list would make twice the rows its first frame shows.
                visible: vm.error.length === 0 && (vm.loading || vm.messages.totalCount > 0)
                clip: true
                spacing: 10
                verticalLayoutDirection: ListView.BottomToTop
                model: vm.messages
                cacheBuffer: 600
                // The list has no highlight to show. Left to follow the current
                // row (the newest), the empty item a list makes for one chases
                // a reply that grows faster than it moves, and each step of
                // that chase is a frame of its own while the reply streams.
                highlightFollowsCurrentItem: false
                header: Item { width: 1; height: 12 }
                footer: Item { width: 1; height: 12 }
                Accessible.role: Accessible.List
                Accessible.name: "Messages"
                // Older pages as the user reaches the top.
                onAtYBeginningChanged: if (atYBeginning && vm.messages.hasOlder) vm.messages.loadOlder()
                ScrollBar.vertical: ScrollBar {}

                delegate: Item {
                    id: row
                    required property int index
                    required property string rowKind
                    required property string messageId
                    required property string plainText
                    required property string typeName
                    required property string agentId
                    required property string agentName
                    required property bool agentKnown
                    required property string agentPhoto
                    required property bool isUser
                    required property bool isDelegation
                    required property bool isTyping
                    required property string toolName
                    required property var toolInput
                    required property var toolOutput
                    required property bool toolIsError
                    required property var attachments
                    required property var proposals
                    required property var injectedSkillIds
                    required property bool hasText
                    required property string accessibleText
                    width: ListView.view.width
                    height: loader.height
                    // Growth of a row made, not its first height.
                    property real laidHeight: -1
                    Component.onCompleted: laidHeight = height
                    onHeightChanged: {
                        if (laidHeight < 0) return
                        const grown = height - laidHeight
                        laidHeight = height
                        if (index === 0 && grown > 0) screen.newestRowGrew(row, grown)
                    }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: row.accessibleText

                    Loader {
                        id: loader
                        width: row.width
                        sourceComponent: row.rowKind === "tool" ? toolRow
                                         : row.rowKind === "system" ? systemRow : bubbleRow
                    }
                    // qmllint disable unqualified
                    Component {
                        id: systemRow
                        Item {
                            implicitHeight: pill.height
                            Rectangle {
                                id: pill
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.min(parent.width - 48, pillText.implicitWidth + 24)
                                height: pillText.implicitHeight + 10
                                radius: height / 2
                                color: "#EEEDF2"
                                Text {
                                    id: pillText
                                    anchors.centerIn: parent
                                    width: parent.width - 24
                                    text: row.plainText
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    font.italic: true
                                    color: "#7A7A8A"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                    }
                    Component {
                        id: toolRow
                        Item {
                            implicitHeight: toolCard.implicitHeight
                            ToolCallCard {
                                id: toolCard
                                x: 56
                                width: Math.min(640, parent.width - 72)
                                messageId: row.messageId
                                toolName: row.toolName
                                toolInput: row.toolInput
                                toolOutput: row.toolOutput
                                isError: row.toolIsError
                            }
                        }
                    }
                    Component {
                        id: bubbleRow
                        MessageBubble {
                            chat: vm
                            messages: vm.messages
                            messageId: row.messageId
                            content: row.plainText
                            hasText: row.hasText
                            typeName: row.typeName
                            agentId: row.agentId
                            agentName: row.agentName
                            agentKnown: row.agentKnown
                            agentPhoto: row.agentPhoto
                            isUser: row.isUser
                            isDelegation: row.isDelegation
                            isTyping: row.isTyping
                            attachments: row.attachments
                            proposals: row.proposals
                            injectedSkillIds: row.injectedSkillIds
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            // The sheets, each made the first time it opens.
            // qmllint disable unqualified
            Loader {
                id: plusSheetLoader
                active: false
                sourceComponent: BottomSheet {
                    id: plusSheet
                    objectName: "plusSheet"
                    title: "Chat options"
                    padding: 8
                    spacing: 0
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        ItemDelegate {
                            Layout.fillWidth: true
                            enabled: vm.canDelegate
                            text: "Delegate to another agent"
                            Accessible.name: text
                            Accessible.description: "Hand this task off."
                            Accessible.onPressAction: if (enabled) clicked()
                            onClicked: {
                                plusSheet.close()
                                screen.showDelegateSheet(vm.agentName, vm.delegateCandidates())
                            }
                            contentItem: ColumnLayout {
                                spacing: 2
                                Text { Layout.fillWidth: true; text: "Delegate to another agent"; font.pixelSize: 15; opacity: parent.parent.enabled ? 1 : 0.4 }
                                Text { Layout.fillWidth: true; text: "Hand this task off."; font.pixelSize: 12; color: "#7A7A8A" }
                            }
                        }
                        ItemDelegate {
                            Layout.fillWidth: true
                            text: "Add agent to this chat"
                            Accessible.name: text
                            Accessible.description: "Bring a teammate into the conversation."
                            Accessible.onPressAction: clicked()
                            onClicked: {
                                plusSheet.close()
                                if (vm.loading || vm.error.length > 0) return
                                screen.showAddAgentSheet(vm.addAgentCandidates())
                            }
                            contentItem: ColumnLayout {
                                spacing: 2
                                Text { Layout.fillWidth: true; text: "Add agent to this chat"; font.pixelSize: 15 }
                                Text { Layout.fillWidth: true; text: "Bring a teammate into the conversation."; font.pixelSize: 12; color: "#7A7A8A" }
                            }
                        }
                    }
                }
            }

            Loader {
                id: delegateSheetLoader
                active: false
                sourceComponent: DelegateSheet {
                    objectName: "delegateSheet"
                    onHandOff: function(targetId, task) {
                        vm.delegateTask(task, targetId)
                        screen.scrollToEnd()
                    }
                }
            }

            Loader {
                id: addAgentSheetLoader
                active: false
                sourceComponent: BottomSheet {
                    id: addAgentSheet
                    objectName: "addAgentSheet"
                    property var candidates: []
                    title: "Add agent to this chat"
                    padding: addAgentSheet.candidates.length === 0 ? 24 : 8
                    spacing: 0
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            visible: addAgentSheet.candidates.length === 0
                            text: "All your agents are already in this chat."
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Repeater {
                            model: addAgentSheet.candidates
                            ItemDelegate {
                                id: candidate
                                required property var modelData
                                Layout.fillWidth: true
                                Accessible.name: modelData.name
                                Accessible.description: modelData.subtitle
                                Accessible.onPressAction: clicked()
                                onClicked: {
                                    vm.addAgent(candidate.modelData.id) // qmllint disable unqualified
                                    addAgentSheet.close()
                                }
                                contentItem: RowLayout {
                                    spacing: 10
                                    AvatarWidget { size: 36; name: candidate.modelData.name; photo: candidate.modelData.photo }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        Text {
                                            Layout.fillWidth: true
                                            text: candidate.modelData.name
                                            textFormat: Text.PlainText
                                            font.pixelSize: 15
                                            elide: Text.ElideRight
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: candidate.modelData.subtitle
                                            textFormat: Text.PlainText
                                            font.pixelSize: 12
                                            color: "#7A7A8A"
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // qmllint enable unqualified
        // The banner is made while a call waits (each one made shows as a new request).
        // qmllint disable unqualified
        Loader {
            id: approval
            readonly property var pending: vm.pendingApproval
            active: pending.id !== undefined
            visible: active
            Layout.fillWidth: true
            sourceComponent: ApprovalBanner {
                approvalId: approval.pending.id || ""
                agentName: approval.pending.agentName || ""
                toolName: approval.pending.toolName || ""
                input: approval.pending.input || ""
                onApprove: function(id) { vm.approveTool(id) }
                onDeny: function(id) { vm.denyTool(id) }
            }
        }

        // Language-model banners, each made only while it shows.
        Loader {
            active: vm.keysLoading
            visible: active
            Layout.fillWidth: true
            sourceComponent: Rectangle {
                implicitHeight: 34
                color: Qt.rgba(0x74 / 255, 0xB9 / 255, 1, 0.12)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    BusyIndicator { implicitWidth: 14; implicitHeight: 14; running: parent.visible }
                    Text { text: "Loading API keys…"; font.pixelSize: 13; Accessible.role: Accessible.StaticText; Accessible.name: text }
                }
            }
        }
        Loader {
            active: !vm.keysLoading && vm.offlineMock
            visible: active
            Layout.fillWidth: true
            sourceComponent: ItemDelegate {
                id: mockBanner
                readonly property string message: "Running on offline mock — tools are disabled. Add an Anthropic or OpenRouter API key in Settings to switch agents to a real LLM."
                background: Rectangle { color: Qt.rgba(0xFD / 255, 0xCB / 255, 0x6E / 255, 0.18) }
                Accessible.role: Accessible.Button
                Accessible.name: message
                Accessible.onPressAction: vm.openSettings()
                onClicked: vm.openSettings()
                contentItem: RowLayout {
                    spacing: 8
                    Text { text: "⚠"; color: "#FDCB6E"; font.pixelSize: 18 }
                    Text {
                        Layout.fillWidth: true
                        text: mockBanner.message
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                    }
                    Text { text: "›"; font.pixelSize: 18 }
                }
            }
        }
        Loader {
            active: vm.orphanText.length > 0
            visible: active
            Layout.fillWidth: true
            sourceComponent: ItemDelegate {
                background: Rectangle { color: Qt.rgba(0xFD / 255, 0xCB / 255, 0x6E / 255, 0.12) }
                Accessible.role: Accessible.Button
                Accessible.name: vm.orphanText
                Accessible.onPressAction: vm.openSettings()
                onClicked: vm.openSettings()
                contentItem: RowLayout {
                    spacing: 8
                    Text { text: "⇄"; color: "#FDCB6E"; font.pixelSize: 18 }
                    Text {
                        Layout.fillWidth: true
                        text: vm.orphanText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                    }
                    Text { text: "›"; font.pixelSize: 18 }
                }
            }
        }

        // qmllint enable unqualified
        ChatInputBar {
            id: composer
            Layout.fillWidth: true
            chat: vm
            disabled: vm.keysLoading
            loadingHint: vm.keysLoading ? "Loading API keys…" : ""
            onSend: screen.sendNow()
            onMore: screen.openPlusSheet()
            // What the voice bar heard and the chat could not take yet
            // waits in the composer.
            onVoiceTranscript: function(text) {
                if (!screen.sendText(text))
                    composer.text = composer.text.length > 0 ? composer.text + " " + text : text
            }
        }
    }
}
