import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.features.chat

// The chat screen over the real chat engine: the offline mock, a scripted
// Anthropic server (tool calls, approvals, action proposals), drafts and
// the prefill. Controls are found by their accessible names.
Item {
    id: root
    width: 1000
    height: 760

    Component {
        id: chatComponent
        ChatScreen {
            width: root.width
            height: root.height
        }
    }

    Component {
        id: narrowChatComponent
        ChatScreen {
            width: 420
            height: root.height
        }
    }

    Component {
        id: outsideFieldComponent
        TextField {
            x: 0
            y: 0
            width: 200
        }
    }

    TestCase {
        name: "Chat"
        when: windowShown

        function byName(item, name) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = byName(kids[i], name)
                if (found)
                    return found
            }
            if (item.contentItem) {
                const found = byName(item.contentItem, name)
                if (found)
                    return found
            }
            return null
        }
        // Also under hidden items: a block of a long reply far from the view
        // is hidden, yet keeps its accessible name.
        function byNameHidden(item, name) {
            if (!item)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = byNameHidden(kids[i], name)
                if (found)
                    return found
            }
            if (item.contentItem)
                return byNameHidden(item.contentItem, name)
            return null
        }
        function find(item, name) {
            return byName(item, name) || byName(root.Overlay.overlay, name)
        }
        function waitForName(item, name, timeout) {
            tryVerify(() => find(item, name) !== null, timeout || 5000, "no control named " + name)
            return find(item, name)
        }
        function countNamed(item, name) {
            if (!item || item.visible === false)
                return 0
            let n = item.Accessible && item.Accessible.name === name ? 1 : 0
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                n += countNamed(kids[i], name)
            if (item.contentItem)
                n += countNamed(item.contentItem, name)
            return n
        }
        // Clicks the control once its place on screen has settled (a sheet
        // that has just opened still lays itself out) and it takes presses
        // (an approval banner ignores them for a moment after it appears).
        function press(item, name) {
            let last = null
            tryVerify(() => {
                const control = find(item, name)
                if (!control || control.enabled === false) return false
                const p = control.mapToItem(null, 0, 0)
                const settled = last !== null && last.x === p.x && last.y === p.y
                last = p
                return settled
            }, 5000, "no settled control named " + name)
            mouseClick(find(item, name))
        }
        // Waits until no editor sheet is open (a closing sheet still takes the clicks).
        function sheetsClosed(item) {
            tryVerify(() => find(item, "Confirm with changes") === null, 5000)
        }
        function type(screen, text) {
            screen.composer.field.forceActiveFocus()
            screen.composer.text = text
        }
        function shoot(item, file) {
            grabImage(item).save(screenshotDir + "/" + file + ".png")
        }
        function openChat(agentId, component) {
            const screen = createTemporaryObject(component || chatComponent, root, { agentId: agentId })
            tryVerify(() => !screen.model.loading && !screen.model.keysLoading && screen.prefillChecked, 5000)
            return screen
        }

        function init() {
            verify(chatFixture.prepare(), "the chat store or the model server did not start")
        }
        function cleanup() {
            chatFixture.setAnthropicKey("")
        }

        function test_1_offline_send_stream_and_restart() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey(""))
            const screen = openChat(id)
            waitForName(screen, "Start a conversation with Nova")
            waitForName(screen, "Running on offline mock — tools are disabled. Add an Anthropic or OpenRouter API key in Settings to switch agents to a real LLM.")
            compare(screen.model.title, "Nova")
            shoot(screen, "chat_empty")

            type(screen, "  Hello Nova  ")
            press(screen, "Send")
            compare(screen.composer.text, "")
            waitForName(screen, "You: Hello Nova")
            // The mock thinks for half a second or more: the dots show meanwhile.
            waitForName(screen, "Agent is typing")
            tryVerify(() => screen.list.count === 2 && !screen.model.messages.hasOlder
                      && find(screen, "Agent is typing") === null, 10000)
            const stored = chatFixture.storedMessages(id)
            compare(stored.length, 2)
            compare(stored[0], "user: Hello Nova")
            verify(stored[1].startsWith("agent: ") && stored[1].length > 10, stored[1])
            const reply = stored[1].substring(7)

            // A new engine reads the stored conversation back.
            chatFixture.restartChat(id)
            tryVerify(() => !screen.model.loading && screen.list.count === 2, 5000)
            waitForName(screen, "You: Hello Nova")
            waitForName(screen, "Nova: " + reply)
        }

        // A message the chat cannot take (its agent is not in the agent
        // list: gone since the chat was opened, say) stays in the composer,
        // as the keys' loading keeps it: nothing is sent, stored or lost.
        function test_send_refused_keeps_the_text() {
            backend.prepareAgents()
            verify(chatFixture.setAnthropicKey(""))
            const screen = openChat("agent-that-is-gone")
            type(screen, "Are you still there?")
            press(screen, "Send")
            compare(screen.composer.text, "Are you still there?")
            // What the voice bar hears then joins it.
            screen.composer.voiceTranscript("Hello?")
            compare(screen.composer.text, "Are you still there? Hello?")
            compare(screen.list.count, 0)
            compare(chatFixture.storedMessages("agent-that-is-gone").length, 0)
        }

        function test_2_tool_turn_with_approval() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            chatFixture.requireApproval(id)
            const screen = openChat(id)
            verify(find(screen, "Running on offline mock — tools are disabled. Add an Anthropic or OpenRouter API key in Settings to switch agents to a real LLM.") === null)

            chatFixture.scriptToolUse("calculator", '{"expression":"6*7"}')
            chatFixture.scriptText("Six times seven is 42.")
            type(screen, "What is 6*7?")
            press(screen, "Send")
            waitForName(screen, "Approval needed", 10000)
            waitForName(screen, "Nova wants to run calculator")
            press(screen, "Show input")
            const input = waitForName(screen, 'Tool input: {\n  "expression": "6*7"\n}')
            verify(input)
            waitForName(screen, "Hide input")
            tryCompare(find(screen, "Approval needed"), "opacity", 1)
            shoot(screen, "chat_approval_banner")
            press(screen, "Approve")
            waitForName(screen, "Nova: Six times seven is 42.", 10000)
            tryVerify(() => find(screen, "Approval needed") === null)
            // The card sits above the reply.
            const card = waitForName(screen, "Used tool: calculator")
            const reply = waitForName(screen, "Nova: Six times seven is 42.")
            verify(card.mapToItem(screen, 0, 0).y < reply.mapToItem(screen, 0, 0).y)
            mouseClick(card)
            waitForName(screen, "Output: 42")

            // Deny leaves the tool unrun.
            chatFixture.scriptToolUse("calculator", '{"expression":"1+1"}')
            chatFixture.scriptText("I did not run it.")
            type(screen, "And 1+1?")
            press(screen, "Send")
            waitForName(screen, "Approval needed", 10000)
            press(screen, "Deny")
            waitForName(screen, "Nova: I did not run it.", 10000)
            tryVerify(() => find(screen, "Approval needed") === null)
            compare(countNamed(screen, "Output: 2"), 0)
            compare(chatFixture.agentTurns(), 4)
        }

        function proposalsTurn(screen) {
            chatFixture.scriptToolUse("propose_action", JSON.stringify({
                kind: "text_edit", title: "Reply to Sam", description: "Send this reply to Sam.",
                payload: { text: "Thanks Sam!" }, modifyOptions: { maxChars: 280 } }))
            chatFixture.scriptToolUse("propose_action", JSON.stringify({
                kind: "folder_pick", title: "File this email", description: "Move it to a folder.",
                payload: { folderId: "f1", folderPath: "/Inbox" },
                modifyOptions: { availableFolders: [ { id: "f1", path: "/Inbox" }, { id: "f2", path: "/Archive" } ] } }))
            chatFixture.scriptToolUse("propose_action", JSON.stringify({
                kind: "select_one", title: "Pick a slot", description: "Choose when to meet.",
                payload: { value: "mon" },
                modifyOptions: { choices: [ { key: "mon", label: "Mon 9:00" }, { key: "tue", label: "Tue 10:00" } ] } }))
            chatFixture.scriptToolUse("propose_action", JSON.stringify({
                kind: "confirm", title: "Send the report", description: "Email the weekly report." }))
            chatFixture.scriptText("Here is what I suggest.")
            type(screen, "Sort my inbox")
            press(screen, "Send")
            waitForName(screen, "Nova: Here is what I suggest.", 15000)
        }

        function test_3_proposal_cards_and_editors() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            const screen = openChat(id)
            proposalsTurn(screen)
            mouseClick(waitForName(screen, "Used tool: propose_action"))
            shoot(screen, "chat_tool_cards_and_proposals")

            // Text: cleared and confirmed with changes.
            press(screen, "Modify")   // the first card's
            waitForName(screen, "Confirm with changes")
            const field = waitForName(screen, "Proposal text")
            compare(field.text, "Thanks Sam!")
            shoot(screen, "chat_proposal_text_editor")
            field.text = ""
            press(screen, "Confirm with changes")
            waitForName(screen, "Modified: Reply to Sam — your agent will action this in their next reply")
            waitForName(screen, 'You: Modified: Reply to Sam — new values: {"text":""}')
            sheetsClosed(screen)

            // A restart brings the cards back as they were, the tool calls
            // above the reply, and the pending ones can still be answered.
            chatFixture.restartChat(id)
            tryVerify(() => !screen.model.loading, 5000)
            waitForName(screen, "Modified: Reply to Sam — your agent will action this in their next reply")
            waitForName(screen, "Nova: Here is what I suggest.")
            const order = chatFixture.storedMessages(id)
            verify(order.lastIndexOf("agent: ") < order.indexOf("agent: Here is what I suggest."), order.join("\n"))
            shoot(screen, "chat_proposals_reloaded")

            // Folder: another folder chosen.
            press(screen, "Modify")
            waitForName(screen, "Confirm with changes")
            shoot(screen, "chat_proposal_folder_editor")
            press(screen, "/Archive")
            press(screen, "Confirm with changes")
            waitForName(screen, "Modified: File this email — your agent will action this in their next reply")
            waitForName(screen, 'You: Modified: File this email — new values: {"folderId":"f2","folderPath":"/Archive"}')
            sheetsClosed(screen)

            // One of several: Cancel leaves it pending, a second Modify starts afresh.
            press(screen, "Modify")
            press(screen, "Tue 10:00")
            press(screen, "Cancel")
            sheetsClosed(screen)
            press(screen, "Modify")
            const monday = waitForName(screen, "Mon 9:00")
            verify(monday.checked)
            press(screen, "Tue 10:00")
            press(screen, "Confirm with changes")
            waitForName(screen, "Modified: Pick a slot — your agent will action this in their next reply")
            tryVerify(() => chatFixture.storedMessages(id).indexOf('user: Modified: Pick a slot — new values: {"value":"tue"}') >= 0,
                      5000, chatFixture.storedMessages(id).join("\n"))
            waitForName(screen, 'You: Modified: Pick a slot — new values: {"value":"tue"}')
            sheetsClosed(screen)

            // Confirm twice quickly: stored once.
            press(screen, "Confirm")
            const again = find(screen, "Confirm")   // the same card while it is busy
            if (again && again.Window.window)
                mouseClick(again)
            waitForName(screen, "Confirmed: Send the report — your agent will action this in their next reply")
            const stored = chatFixture.storedMessages(id)
            compare(stored.filter(s => s === "user: Confirmed: Send the report").length, 1)
            verify(stored.indexOf('user: Modified: Reply to Sam — new values: {"text":""}') >= 0, stored.join("\n"))
            verify(stored.indexOf('user: Modified: File this email — new values: {"folderId":"f2","folderPath":"/Archive"}') >= 0,
                   stored.join("\n"))
            verify(stored.indexOf('user: Modified: Pick a slot — new values: {"value":"tue"}') >= 0, stored.join("\n"))
            shoot(screen, "chat_proposals_decided")
        }

        function test_5_attachments() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            const screen = openChat(id)
            // Picked files, one after another; a photo is scaled off the UI thread
            // (a 3000 x 2000 picture: seconds in a sanitizer build on a loaded machine).
            screen.model.addFiles([chatFixture.writeFile("photo.jpg", "photo"),
                                   chatFixture.writeFile("notes.txt", "text")])
            waitForName(screen, "Remove photo.jpg", 30000)
            waitForName(screen, "Remove notes.txt")
            // A file over the limit is refused by its size and says so.
            screen.model.addFiles([chatFixture.writeFile("huge.txt", "huge")])
            tryVerify(() => chatFixture.lastMessageBarText() === "Couldn't attach huge.txt (unsupported or too large).",
                      5000, chatFixture.lastMessageBarText())
            // So is a Word file whose entity would expand to hundreds of megabytes.
            screen.model.addFiles([chatFixture.writeFile("bomb.docx", "entity-bomb")])
            tryVerify(() => chatFixture.lastMessageBarText() === "Couldn't attach bomb.docx (unsupported or too large).",
                      5000, chatFixture.lastMessageBarText())
            // A dropped file joins them.
            screen.model.addDropped([chatFixture.writeFile("dropped.txt", "text")], undefined, undefined)
            waitForName(screen, "Remove dropped.txt")
            compare(screen.model.pendingAttachments.count, 3)
            // Ctrl+V with a picture on the clipboard attaches it; with text it pastes the text.
            screen.composer.field.forceActiveFocus()
            chatFixture.putOnClipboard("image")
            keySequence(StandardKey.Paste)
            waitForName(screen, "Remove pasted-image.png")
            compare(screen.composer.text, "")
            chatFixture.putOnClipboard("text")
            keySequence(StandardKey.Paste)
            compare(screen.composer.text, "pasted words")
            screen.composer.text = ""
            press(screen, "Remove pasted-image.png")
            tryVerify(() => screen.model.pendingAttachments.count === 3)
            press(screen, "Remove notes.txt")
            tryVerify(() => screen.model.pendingAttachments.count === 2)
            tryVerify(() => find(screen, "Remove notes.txt") === null)   // the view lays out the removal at its next polish
            shoot(screen, "chat_attachments")

            chatFixture.scriptText("Got them.")
            type(screen, "Look at these")
            press(screen, "Send")
            tryVerify(() => chatFixture.agentTurns() === 1, 10000)
            compare(screen.model.pendingAttachments.count, 0)
            verify(find(screen, "Remove photo.jpg") === null)
            const parts = chatFixture.lastUserParts()
            verify(parts.indexOf("image") >= 0, JSON.stringify(parts))
            waitForName(screen, "Nova: Got them.")
            shoot(screen, "chat_attachments_sent")
            waitForName(screen, "photo.jpg")
            waitForName(screen, "dropped.txt")

            // After a restart the message shows its picture and its file again.
            chatFixture.restartChat(id)
            tryVerify(() => !screen.model.loading, 5000)
            const photo = waitForName(screen, "photo.jpg")
            tryVerify(() => photo.isImage, 5000, "the photo came back without its picture")
            tryVerify(() => photo.children[0].status === Image.Ready, 5000, "the photo's preview did not decode")
            waitForName(screen, "dropped.txt")
            shoot(screen, "chat_attachments_reloaded")
        }

        function test_4_drafts_and_prefill() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            let screen = openChat(id)
            compare(screen.composer.text, "")
            type(screen, "half a thought")
            screen.destroy()
            screen = openChat(id)
            compare(screen.composer.text, "half a thought")
            compare(screen.composer.field.cursorPosition, "half a thought".length)
            screen.destroy()

            chatFixture.setPrefill("From the home screen")
            screen = openChat(id)
            tryCompare(screen.composer, "text", "From the home screen")
            screen.destroy()
            screen = openChat(id)
            compare(screen.composer.text, "From the home screen")
            // Used once.
            screen.composer.text = ""
            screen.destroy()
            screen = openChat(id)
            compare(screen.composer.text, "")
        }

        // The rectangle of `item` in the window's coordinates.
        function windowBox(item) {
            const p = item.mapToItem(null, 0, 0)
            return Qt.rect(p.x, p.y, item.width, item.height)
        }
        function insideWindow(item) {
            const b = windowBox(item)
            return b.y >= 0 && b.x >= 0 && b.y + b.height <= root.height + 0.5 && b.x + b.width <= root.width + 0.5
        }

        // Sheets are as tall as what they hold, at most the window's height,
        // and scroll inside beyond that: their last control stays reachable.
        function test_6_sheets_fit_their_content() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            backend.addAgent("Atlas", "Analyst", "active", true)
            const screen = openChat(id)

            // Delegate: made and filled as it opens; "Hand off" on screen.
            compare(screen.delegateSheet, null, "a sheet is made when it first opens")
            screen.showDelegateSheet("Nova", [{ id: "a1", name: "Atlas" }, { id: "m1", name: "Mira" }])
            const delegate = screen.delegateSheet
            tryCompare(delegate, "opened", true)
            waitForItemPolished(delegate.contentItem)
            const handOff = waitForName(screen, "Hand off")
            tryVerify(() => insideWindow(handOff), 3000, JSON.stringify(windowBox(handOff)))
            compare(delegate.height, delegate.body.implicitHeight + delegate.topPadding + delegate.bottomPadding)
            compare(delegate.y + delegate.height, root.height)
            verify(!delegate.scroller.interactive)
            const task = waitForName(screen, "Task")
            task.forceActiveFocus()
            task.text = "Summarise the report"
            verify(handOff.enabled)
            shoot(screen, "chat_delegate_sheet")
            delegate.close()
            tryCompare(delegate, "visible", false)

            // Add agent: one candidate, then more than the window holds.
            press(screen, "More")
            waitForName(screen, "Delegate to another agent")
            shoot(screen, "chat_plus_sheet")
            press(screen, "Add agent to this chat")
            const sheet = screen.addAgentSheet
            tryCompare(sheet, "opened", true)
            const atlas = waitForName(screen, "Atlas")
            tryVerify(() => insideWindow(atlas))
            compare(sheet.height, sheet.body.implicitHeight + sheet.topPadding + sheet.bottomPadding)
            verify(sheet.height < root.height / 2)
            sheet.close()
            tryCompare(sheet, "visible", false)
            for (let i = 1; i <= 16; ++i)
                backend.addAgent("Helper " + i, "Assistant", "idle", true)
            tryVerify(() => screen.model.addAgentCandidates().length === 17, 5000)
            press(screen, "More")
            press(screen, "Add agent to this chat")
            tryCompare(sheet, "opened", true)
            waitForName(screen, "Helper 16")
            waitForItemPolished(sheet.contentItem)
            tryVerify(() => sheet.body.implicitHeight > root.height)
            compare(sheet.y, sheet.topGap)
            compare(sheet.y + sheet.height, root.height)
            verify(sheet.scroller.interactive)
            shoot(screen, "chat_add_agent_sheet_long")
            sheet.scroller.contentY = sheet.scroller.contentHeight - sheet.scroller.height
            const last = waitForName(screen, "Helper 16")
            tryVerify(() => insideWindow(last), 3000, JSON.stringify(windowBox(last)))
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        // A long stored conversation opens on its newest page alone (the list
        // does not pull in a second page while it lays out the first); the
        // user scrolling up to its oldest row brings the older ones, a page
        // at a time, read from the store as they are asked for.
        // A reply that ends gives the composer the keyboard back when the
        // user is still in the chat, and never takes it from a field elsewhere
        // (another page's form, a field beside the screen).
        function test_7_a_finished_reply_takes_the_keyboard_only_from_its_own_screen() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey(""))
            const screen = openChat(id)
            const elsewhere = createTemporaryObject(outsideFieldComponent, root)
            const cases = [
                { where: "in the chat's list", focus: () => screen.list.forceActiveFocus(), keyboard: () => screen.composer.field },
                { where: "in a field outside the chat", focus: () => elsewhere.forceActiveFocus(), keyboard: () => elsewhere }
            ]
            for (let i = 0; i < cases.length; ++i) {
                const c = cases[i]
                type(screen, "Question " + i)
                press(screen, "Send")
                waitForName(screen, "Agent is typing")
                c.focus()
                tryVerify(() => screen.list.count === 2 * (i + 1) && find(screen, "Agent is typing") === null, 10000, c.where)
                tryVerify(() => c.keyboard().activeFocus, 3000, c.where + ": the keyboard is not where it belongs")
                verify(!(c.keyboard() === elsewhere && screen.composer.field.activeFocus), c.where)
            }
        }

        // A system line is a centred pill in a row of its own, between
        // bubbles and overlapping none.
        function test_system_line_between_bubbles() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            chatFixture.storeConversation(id, 2)
            chatFixture.storeSystemEvent(id, "Cy joined the chat")
            const screen = openChat(id)
            const list = screen.list
            tryCompare(list, "count", 3, 5000)
            waitForName(screen, "Cy joined the chat")
            waitForName(screen, "Nova: Answer 1")
            waitForRendering(screen)
            // The list runs bottom to top: the newest row (the line) at the bottom.
            const lineRow = list.itemAtIndex(0)
            const bubbleRow = list.itemAtIndex(1)
            compare(lineRow.Accessible.role, Accessible.ListItem)
            // The row is named by its line, and so is the line's text in it.
            let line = null
            for (let i = 0; i < lineRow.children.length && !line; ++i)
                line = byName(lineRow.children[i], "Cy joined the chat")
            verify(line && line.visible && line.height > 0, "no line in the row")
            compare(line.Accessible.role, Accessible.StaticText)
            const centre = line.mapToItem(list, line.width / 2, 0).x
            verify(Math.abs(centre - list.width / 2) < 2, "the line is not centred: " + centre)
            verify(lineRow.height > line.height && lineRow.height < 60, "the line's row: " + lineRow.height)
            verify(bubbleRow.mapToItem(list, 0, 0).y + bubbleRow.height <= lineRow.mapToItem(list, 0, 0).y,
                   "the reply above overlaps the line")
            shoot(screen, "chat_system_line")
        }

        function test_open_long_chat_one_page_then_older_at_the_top() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            chatFixture.storeConversation(id, 160)
            const screen = openChat(id)
            const list = screen.list
            tryCompare(list, "count", 50, 5000)
            waitForName(screen, "Nova: Answer 159")
            waitForName(screen, "You: Question 158")
            for (let i = 0; i < 3; ++i)
                waitForRendering(screen)
            compare(list.count, 50, "a second page while opening")
            compare(screen.model.messages.totalCount, 50, "more than the newest page read")
            shoot(screen, "chat_long_conversation_opened")

            function scrollUpUntil(done) {
                tryVerify(() => {
                    if (done()) return true
                    mouseWheel(list, list.width / 2, list.height / 2, 0, 240)
                    return false
                }, 20000, "scrolling up brought no older rows: " + list.count)
            }
            scrollUpUntil(() => list.count > 50)
            tryCompare(list, "count", 100, 5000)
            compare(screen.model.messages.totalCount, 100)
            scrollUpUntil(() => list.count > 100)
            tryCompare(list, "count", 150, 5000)
            scrollUpUntil(() => list.count === 160)
            // The last page arrives while the view is still below the top
            // (rows above it keep its place): a user scrolls on to the first.
            scrollUpUntil(() => find(screen, "You: Question 0") !== null)
            tryVerify(() => !screen.model.messages.hasOlder)
            shoot(screen, "chat_long_conversation_top")
        }

        // A conversation opens with each row made at the height it is drawn
        // at: a row made shorter would have the list make rows its first
        // frame never shows (and each of them lay out its reply). Read as the
        // list makes its rows, when the newest page arrives.
        function test_open_chat_makes_rows_at_their_height() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            chatFixture.storeConversation(id, 40, 4)
            // Opened on the agent once the rows are watched: a read that
            // ends quickly could otherwise bring them in first.
            const screen = createTemporaryObject(chatComponent, root, {})
            const list = screen.list
            let made = null
            const onCounts = function() {
                if (made !== null || list.count === 0) return
                made = []
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row) made.push({ index: i, height: row.height, top: row.mapToItem(list, 0, 0).y })
                }
            }
            screen.model.messages.countsChanged.connect(onCounts)
            screen.agentId = id
            tryVerify(() => made !== null && !screen.model.loading, 5000)
            screen.model.messages.countsChanged.disconnect(onCounts)
            for (let i = 0; i < 3; ++i)
                waitForRendering(screen)
            verify(made.length > 1, "rows made: " + made.length)
            for (const m of made) {
                const row = list.itemAtIndex(m.index)
                verify(row !== null, "row " + m.index + " was dropped")
                compare(m.height, row.height, "row " + m.index + " made at another height")
                verify(m.top < list.height && m.top + m.height > 0,
                       "row " + m.index + " made outside the view (" + m.top + ", " + m.height + ")")
            }
            // Answers of four paragraphs fill the view with few rows.
            verify(made.length <= 6, "rows made for the first view: " + made.length)
            shoot(screen, "chat_opened_long_answers")
        }

        // A long Markdown reply streamed in pieces that end inside its blocks:
        // every block is drawn, the bubble and its spoken text hold the whole
        // reply, and the user's own text stays plain.
        function test_5_long_markdown_reply() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            const screen = openChat(id)
            const paragraphs = []
            for (let i = 1; i <= 6; ++i)
                paragraphs.push("Paragraph " + i + " of the reply, with **bold** words, `code` and enough text to wrap "
                                + "over more than one line in the bubble.")
            const reply = "## Findings\n\n" + paragraphs.slice(0, 3).join("\n\n")
                + "\n\n- first point\n- second point with `code`\n\n```\nlet a = 1\n\nlet b = 2\n```\n\n"
                + paragraphs.slice(3).join("\n\n")
            chatFixture.scriptText(reply)
            type(screen, "Tell me **everything**")
            press(screen, "Send")
            waitForName(screen, "Nova: " + reply, 10000)
            waitForName(screen, "You: Tell me **everything**")
            waitForName(screen, "Tell me **everything**")
            waitForName(screen, "## Findings")
            waitForName(screen, "```\nlet a = 1\n\nlet b = 2\n```")
            waitForName(screen, paragraphs[5])
            shoot(screen, "chat_long_reply")
            // The software renderer draws only what changed: a shadow piece
            // placed by a stale transform would stay behind as a grey block
            // above the reply, where the list is empty.
            const shot = grabImage(screen)
            compare(shot.pixel(300, 150), shot.pixel(900, 150))
        }

        // A reply longer than the view, streamed in pieces, drawn frame by
        // frame: while it fits, the view follows its last line; once its top
        // reaches the top of the view, the reply stays put and grows below,
        // so it reads from its start. Scrolled up a little while it streams,
        // what the user reads does not move as the reply grows; scrolled down
        // to the reply's end, the view follows it again.
        function test_long_reply_reads_from_its_start_data() {
            return [{ tag: "at the end", scroll: 0, shot: "chat_long_reply_from_its_start" },
                    { tag: "narrow window, at the end", scroll: 0, narrow: true, shot: "chat_narrow_long_reply_from_its_start" },
                    { tag: "sent while scrolled up", scroll: 0, before: 720 },
                    { tag: "spoken while scrolled up", scroll: 0, before: 720, spoken: true },
                    { tag: "scrolled up", scroll: 120 }, { tag: "scrolled down to its end", scroll: -120 }]
        }
        function test_long_reply_reads_from_its_start(data) {
            backend.prepareAgents()
            const id = backend.addAgentWithoutTools("Nova")
            chatFixture.storeConversation(id, 20)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            const screen = openChat(id, data.narrow ? narrowChatComponent : chatComponent)
            const list = screen.list
            const paragraphs = []
            for (let i = 1; i <= 40; ++i)
                paragraphs.push("Paragraph " + i + " of a long reply, with enough words to wrap over more than one "
                                + "line in the bubble of the chat, so that the whole reply is taller than the view.")
            const reply = paragraphs.join("\n\n")
            chatFixture.scriptSlowText(reply, 80, 50)
            waitForName(screen, "Nova: Answer 19")
            const samples = []
            let watched = null
            const window = screen.Window.window
            function sample() {
                const row = list.itemAtIndex(0)
                if (!row || list.count < 22) return
                const top = row.mapToItem(list, 0, 0).y
                samples.push({ top: top, bottom: top + row.height, height: row.height,
                               watched: watched ? watched.mapToItem(list, 0, 0).y : 0 })
            }
            if (data.before) {
                for (let i = 0; i < data.before / 120; ++i)
                    mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
                tryVerify(() => !list.moving, 5000)
                verify(!list.atYEnd)
            }
            if (data.spoken) {
                // What the voice bar heard, with the keyboard elsewhere.
                list.forceActiveFocus()
                screen.composer.voiceTranscript("A long one, please")
                verify(screen.composer.field.activeFocus, "the composer did not take the keyboard back")
            } else {
                type(screen, "A long one, please")
                press(screen, "Send")
            }
            // The view comes back to the newest rows first.
            tryVerify(() => !screen.scrollingToEnd, 5000)
            if (data.scroll > 0) {
                // A little up while the reply streams, its end still in view.
                tryVerify(() => list.count === 22 && list.itemAtIndex(0).height > 150, 5000)
                mouseWheel(list, list.width / 2, list.height / 2, 0, data.scroll)
                tryVerify(() => !list.moving, 5000)
                const row = list.itemAtIndex(0)
                const top = row.mapToItem(list, 0, 0).y
                verify(top + row.height > list.height && top < list.height, "the reply's end is not just below the view: " + top + " + " + row.height)
                watched = waitForName(screen, "A long one, please")
            } else if (data.scroll < 0) {
                // Down to the reply's end once it has streamed past the view.
                tryVerify(() => list.count === 22 && list.itemAtIndex(0).height > list.height + 200, 5000)
                tryVerify(() => {
                    if (list.atYEnd) return true
                    mouseWheel(list, list.width / 2, list.height / 2, 0, data.scroll)
                    return false
                }, 5000, "the list did not scroll to its end")
                tryVerify(() => !list.moving, 5000)
            }
            window.frameSwapped.connect(sample)
            tryVerify(() => {
                const stored = chatFixture.storedMessages(id)
                return stored[stored.length - 1] === "agent: " + reply
            }, 10000, "the reply did not end")
            waitForRendering(screen)
            window.frameSwapped.disconnect(sample)
            verify(samples.length >= 3, samples.length + " frames drawn")
            const last = samples[samples.length - 1]
            verify(last.height > list.height, "the reply is not taller than the view: " + last.height)
            const where = i => "frame " + i + " of " + samples.length + ": " + JSON.stringify(samples[i])
            if (data.scroll !== 0)
                verify(last.height > samples[0].height + 200, "the reply hardly grew after the scroll")
            if (data.scroll > 0) {
                for (let i = 1; i < samples.length; ++i)
                    compare(samples[i].watched, samples[0].watched, where(i))
                return
            }
            if (data.scroll < 0) {
                for (let i = 0; i < samples.length; ++i)
                    verify(samples[i].bottom <= list.height + 0.5 && samples[i].bottom > list.height - 40,
                           "the view did not follow the reply: " + where(i))
                return
            }
            const margin = screen.heldTopMargin
            const held = samples.findIndex(s => s.top < margin + 0.5)
            verify(held >= 0, "the reply's top never reached the top of the view")
            verify(samples[0].top > margin + 100 || data.before, "the reply's top was at the top from the start")
            for (let i = 0; i < held; ++i) {
                if (samples[i].height + margin <= list.height)
                    verify(samples[i].bottom <= list.height + 0.5 && samples[i].bottom > list.height - 40,
                           "the view did not follow the reply: " + where(i))
            }
            for (let i = held; i < samples.length; ++i)
                compare(samples[i].top, margin, "the reply's top moved: " + where(i))
            const firstBlock = waitForName(screen, paragraphs[0])
            verify(firstBlock.mapToItem(list, 0, 0).y >= 0, "the reply's start is not in view")
            if (data.shot)
                shoot(screen, data.shot)
        }

        // Right-to-left text, in a narrow window (420 px) and a wide one:
        // every bubble stays inside the screen, the user's bubble on the
        // right, a Hebrew message reads from the right within it, and an
        // agent's Arabic paragraph, which the text aligns to the right edge
        // of the width it is given, stays inside its bubble even when the
        // reply's other lines leave the bubble narrower than that width.
        function test_right_to_left_text_data() {
            return [{ tag: "narrow window", component: narrowChatComponent, shot: "chat_narrow_rtl" },
                    { tag: "wide window", component: chatComponent, shot: "chat_wide_rtl" }]
        }
        function test_right_to_left_text(data) {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            const screen = createTemporaryObject(data.component, root, { agentId: id })
            tryVerify(() => !screen.model.loading && !screen.model.keysLoading && screen.prefillChecked, 5000)
            const hebrew = "שלום נובה, מה שלומך היום? אני רוצה לשאול שאלה ארוכה שתעבור לשורה שנייה."
            const arabic = "مرحبا! **نعم**، يمكنني المساعدة في ذلك. هذا رد طويل بما يكفي ليلتف على أكثر من سطر واحد."
            const english = "A second paragraph in English, with `code` and enough words to wrap in a narrow bubble."
            chatFixture.scriptText(arabic + "\n\n" + english)
            type(screen, hebrew)
            press(screen, "Send")
            waitForName(screen, "Nova: " + arabic + "\n\n" + english, 10000)
            const mine = waitForName(screen, hebrew)
            shoot(screen, data.shot)
            const list = screen.list
            for (const name of [hebrew, arabic, english]) {
                const text = waitForName(screen, name)
                const p = text.mapToItem(list, 0, 0)
                verify(p.x >= 0 && p.x + text.width <= list.width + 0.5,
                       name.substring(0, 12) + " at " + p.x + ", width " + text.width + " in " + list.width)
            }
            // The user's bubble sits on the right; its Hebrew lines on the
            // right of the bubble.
            const p = mine.mapToItem(list, 0, 0)
            verify(p.x + mine.width > list.width * 0.75, "the user's bubble at " + p.x)
            verify(mine.effectiveHorizontalAlignment === Text.AlignRight, "Hebrew not aligned to the right")
            // The agent's bubble reaches the edge the Arabic lines align to.
            const block = waitForName(screen, arabic)
            const body = block.parent.parent
            verify(body.contentWidth >= block.width - 0.5,
                   "the Arabic lines end at " + block.width + ", the bubble at " + body.contentWidth)
        }

        // A long reply draws only its blocks near the list's area (the scene
        // graph keeps no geometry for the others): at its end, scrolled to its
        // start with the wheel, and back. Every block keeps its text for
        // screen readers, the row speaks the whole reply, and a block drawn
        // again takes a selection by mouse.
        function test_mem_long_reply_draws_blocks_near_view() {
            backend.prepareAgents()
            const id = backend.addAgent("Nova", "Researcher", "active", true)
            verify(chatFixture.setAnthropicKey("sk-ant-test"))
            const screen = openChat(id)
            const paragraphs = []
            for (let i = 1; i <= 80; ++i)
                paragraphs.push("Paragraph " + i + " of a long reply, with **bold** words and `code`, long enough "
                                + "to wrap over more than one line in the bubble of the chat.")
            const reply = paragraphs.join("\n\n")
            chatFixture.scriptText(reply)
            type(screen, "A long one, please")
            press(screen, "Send")
            waitForName(screen, "Nova: " + reply, 10000)
            const list = screen.list
            const blocks = paragraphs.map(p => byNameHidden(list, p))
            blocks.forEach((b, i) => verify(b, "no block named paragraph " + (i + 1)))
            const first = blocks[0]
            const last = blocks[blocks.length - 1]
            const top = b => b.mapToItem(list, 0, 0).y
            // The body lays its blocks out one under the other before it is
            // drawn; the reply is several screens tall.
            tryVerify(() => top(last) - top(first) > 4 * list.height, 5000, "the reply is not laid out")
            // A block in view is drawn; one further than the draw margin and
            // a placement step (plus slack) is not.
            const far = 700
            function checkDrawn(where) {
                let hidden = 0
                for (let i = 0; i < blocks.length; ++i) {
                    const y = top(blocks[i])
                    const inView = y + blocks[i].height > 0 && y < list.height
                    const away = y + blocks[i].height < -far || y > list.height + far
                    if (inView)
                        compare(blocks[i].visible, true, where + ": paragraph " + (i + 1) + " in view is drawn")
                    if (away) {
                        compare(blocks[i].visible, false, where + ": paragraph " + (i + 1) + " far away is drawn")
                        ++hidden
                    }
                    compare(blocks[i].Accessible.name, paragraphs[i])
                }
                verify(hidden > 10, where + ": only " + hidden + " blocks far from the view")
            }
            function wheelUntil(delta, done) {
                tryVerify(() => {
                    if (done()) return true
                    mouseWheel(list, list.width / 2, list.height / 2, 0, delta)
                    return false
                }, 20000, "the list did not scroll")
                tryVerify(() => !list.moving, 5000)
            }
            // The view stopped at the reply's start, which streamed past it.
            const cases = [
                { where: "at the reply's start", delta: 0, done: () => true, drawn: first },
                { where: "scrolled to the end", delta: -120,
                  done: () => top(last) + last.height <= list.height, drawn: last },
                { where: "scrolled back to the start", delta: 120, done: () => top(first) >= 0, drawn: first }
            ]
            for (const c of cases) {
                wheelUntil(c.delta, c.done)
                tryCompare(c.drawn, "visible", true, 5000, c.where)
                checkDrawn(c.where)
            }
            waitForName(screen, "Nova: " + reply)

            // Back at the start, the first block takes a selection again.
            wheelUntil(120, () => top(first) >= 0)
            tryCompare(first, "visible", true, 5000)
            mouseDrag(first, 2, first.height / 2, first.width * 0.5, 0)
            verify(first.selectedText.length > 0, "no text selected in a block drawn again")
        }
    }
}
