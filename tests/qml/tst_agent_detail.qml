import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// An agent's settings page in the real root view, by accessible names: the
// agent is renamed and given a daily cap; a second app over the same files
// shows the new name on the roster; a turn that goes over the cap is the
// last one answered, and the next is refused with the over-cap notice.
// Then the page's sections and dialogs, with screenshots.
Item {
    id: root
    width: 1280
    height: 900

    Component {
        id: appComponent
        CorvanellApp {}
    }
    Component {
        id: detailComponent
        AgentDetailScreen { width: root.width; height: root.height }
    }

    TestCase {
        name: "AgentDetail"
        when: windowShown

        function byName(item, test) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && test(item.Accessible.name))
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = byName(kids[i], test)
                if (found)
                    return found
            }
            if (item.contentItem) {
                const found = byName(item.contentItem, test)
                if (found)
                    return found
            }
            return null
        }
        function find(app, name) {
            const test = typeof name === "string" ? (n => n === name) : (n => name.test(n))
            return byName(root.Overlay.overlay, test) || byName(app, test)
        }
        function waitForName(app, name, timeout) {
            tryVerify(() => find(app, name) !== null, timeout || 5000, "no control named " + name)
            return find(app, name)
        }
        // Scrolls the settings page until the control is in view.
        function reveal(control) {
            let flick = control.parent
            while (flick && flick.objectName !== "agentDetailScroller")
                flick = flick.parent
            if (!flick)
                return
            const y = control.mapToItem(flick.contentItem, 0, 0).y
            flick.contentY = Math.max(0, Math.min(y - 120, flick.contentHeight - flick.height))
        }
        function flickTo(screen, y) {
            const flick = findChild(screen, "agentDetailScroller")
            flick.contentY = y
        }
        function press(app, name) {
            let last = null
            tryVerify(() => {
                const control = find(app, name)
                if (!control || control.enabled === false) return false
                reveal(control)
                const p = control.mapToItem(null, 0, 0)
                const settled = last !== null && last.x === p.x && last.y === p.y
                last = p
                return settled
            }, 5000, "no settled control named " + name)
            mouseClick(find(app, name))
        }
        function fill(app, name, value) {
            const field = waitForName(app, name)
            field.forceActiveFocus()
            field.text = value
        }
        function shoot(item, file) {
            wait(50)
            grabImage(item).save(screenshotDir + "/" + file + ".png")
        }

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
            verify(chatFixture.prepare())
        }
        function cleanupTestCase() {
            chatFixture.setAnthropicKey("")
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        function test_1_rename_and_daily_cap_survive_a_restart_and_the_cap_refuses_a_turn() {
            backend.prepareAgents()
            verify(chatFixture.setAnthropicKey("sk-ant-detail-test"))
            const id = backend.addAgentWithRole("Atlas", "Researcher")
            App.go("/agents/" + id)
            const app = createTemporaryObject(appComponent, root)
            tryCompare(app.pageStack, "busy", false)

            // Rename.
            press(app, "Rename Atlas")
            waitForName(app, "Rename agent")
            fill(app, "Name", "  Nova ")
            shoot(app, "agent_detail_rename")
            press(app, "Save")
            waitForName(app, "Rename Nova")

            // A daily cap of $1: the switch saves $5, four key presses move the slider to $1.
            press(app, "Daily cap")
            const slider = waitForName(app, "Daily cap amount")
            reveal(slider)
            slider.forceActiveFocus()
            for (let i = 0; i < 4; ++i)
                keyClick(Qt.Key_Left)
            tryCompare(slider, "value", 1)
            waitForName(app, /^0% of cap$/)
            shoot(app, "agent_detail_daily_cap")

            // A second app over the same files: the roster shows the new name.
            compare(chatFixture.rebuildAtAndFind("/agents", "Nova", screenshotDir + "/agent_detail_roster_rebuilt.png"), "")

            // One turn that costs more than the cap is answered; the next is refused.
            press(app, "Open chat")
            tryCompare(App.router, "location", "/chat/" + id, 5000)
            tryCompare(app.pageStack, "busy", false)
            chatFixture.scriptCostlyText("That was an expensive answer.", 200000)
            fill(app, "Type a message...", "Think hard")
            press(app, "Send")
            waitForName(app, /: That was an expensive answer\.$/, 15000)
            // The text shows at its last piece; the turn ends after the
            // stream's end and the reply's store, when its cost is counted.
            // The next message goes once it has: a message sent before that
            // is not yet held to the cap (a known race of the engine).
            tryVerify(() => chatFixture.storedMessages(id).length === 2, 15000, chatFixture.storedMessages(id).join("\n"))
            const turns = chatFixture.agentTurns()
            fill(app, "Type a message...", "And again")
            press(app, "Send")
            waitForName(app, /: Nova is over its daily cost cap \(\$\d+\.\d\d of \$1\)\. Raise the cap in Agent settings or wait until tomorrow\.$/, 15000)
            compare(chatFixture.agentTurns(), turns)
            shoot(app, "agent_detail_over_cap_chat")

            // Back on the page, the spend bar is full and red.
            App.go("/agents/" + id)
            tryCompare(app.pageStack, "busy", false)
            const reached = waitForName(app, "Cap reached — agent is blocked from new replies.")
            reveal(reached)
            shoot(app, "agent_detail_cap_reached")
        }

        function test_2_sections_and_dialogs() {
            backend.prepareAgents()
            const id = backend.addAgentWithRole("Atlas", "Researcher")
            const s = createTemporaryObject(detailComponent, root, { agentId: id })
            tryCompare(s.model, "found", true)
            shoot(s, "agent_detail_top")

            // No other agent: nobody to delegate to.
            const add = waitForName(s, "Add delegation rule")
            verify(!add.enabled)

            // Role text: blank clears it.
            press(s, "Edit role Researcher")
            fill(s, "Role", "   ")
            press(s, "Save")
            waitForName(s, "Tap to add a role")

            // A teammate and a rule.
            backend.addAgent("Bea", "", "idle", true)
            tryVerify(() => find(s, "Add delegation rule").enabled)
            press(s, "Add delegation rule")
            waitForName(s, "New delegation rule")
            fill(s, "For task types (comma-separated)", " research, , scheduling ,")
            press(s, "Requires my approval")
            shoot(s, "agent_detail_rule_sheet")
            press(s, "Save rule")
            waitForName(s, "Bea: research, scheduling · needs approval")

            // Persona picker: the "No persona" card is selected, close returns nothing.
            press(s, "Choose persona")
            tryVerify(() => s.personaPicker.opened)
            waitForName(s, "No persona, selected")
            waitForName(s, "BUILT-IN PERSONAS")
            shoot(s, "agent_detail_persona_picker")
            press(s, "Close")
            tryVerify(() => !s.personaPicker.visible)
            compare(s.model.personaId, "")

            // Voice picker: no voices in this build; Apply stores the sliders' values.
            press(s, "Change voice")
            tryVerify(() => s.voicePicker.opened)
            waitForName(s, "No TTS voices available on this device.")
            compare(find(s.voicePicker.contentItem, /^Pitch$/).value, 1)
            shoot(s, "agent_detail_voice_picker")
            press(s, "Cancel")
            tryVerify(() => !s.voicePicker.visible)

            // Permissions.
            press(s, "Spend money")
            tryVerify(() => s.model.permissions.canSpendMoney === true)

            // The photo: a picked picture becomes the avatar; a text file is refused.
            s.photoPicked(chatFixture.writeFile("me.png", "photo"))
            tryVerify(() => s.model.photo.length > 0, 10000)
            s.photoPicked(chatFixture.writeFile("notes.jpg", "text"))
            tryVerify(() => chatFixture.lastMessageBarText() === "That doesn't look like an image we can read. Try a JPEG or PNG.", 10000, chatFixture.lastMessageBarText())
            reveal(find(s, "Change photo"))
            press(s, "Change photo")
            waitForName(s, "Remove photo")
            shoot(s, "agent_detail_photo_sheet")
            press(s, "Remove photo")
            tryCompare(s.model, "photo", "")

            const caps = waitForName(s, "Cost caps")
            reveal(caps)
            shoot(s, "agent_detail_caps")

            // The model drop-down: each model on two lines in the theme's
            // menu; choosing another one saves it.
            const box = findChild(s, "modelPicker")
            reveal(box)
            const target = s.model.modelIndex === 0 ? 1 : 0
            const targetName = s.model.models.get(target).displayName
            for (const mode of [1, 2]) {
                Theme.mode = mode
                mouseClick(box)
                tryVerify(() => box.popup.opened)
                waitForName(s, targetName)
                shoot(s, "agent_detail_model_picker_" + (mode === 1 ? "light" : "dark"))
                if (mode === 1) {
                    box.popup.close()
                    tryVerify(() => !box.popup.visible)
                }
            }
            mouseClick(find(box.popup.contentItem, targetName))
            tryCompare(s.model, "modelIndex", target)
            tryVerify(() => !box.popup.visible)
            flickTo(s, 0)
            shoot(s, "agent_detail_top_dark")
            const permissions = waitForName(s, "Permissions")
            reveal(permissions)
            shoot(s, "agent_detail_switches_dark")
            Theme.mode = 1
            shoot(s, "agent_detail_switches_light")
            Theme.mode = 0
        }

        function skillRow(s, skillId) {
            for (let i = 0; i < s.model.skills.count; ++i)
                if (s.model.skills.get(i).skillId === skillId)
                    return s.model.skills.get(i)
            return null
        }

        function test_3_a_custom_skill_is_edited_and_deleted_from_its_menu() {
            backend.prepareAgents()
            const id = backend.addAgentWithRole("Quill", "Writer")
            const s = createTemporaryObject(detailComponent, root, { agentId: id })
            tryCompare(s.model, "found", true)
            const editor = findChild(s, "customSkillEditor")

            press(s, "Create custom skill")
            tryVerify(() => editor.opened)
            compare(editor.title, "New custom skill")
            editor.idField.text = " soap-note "
            editor.descriptionField.text = "Use when writing physio notes"
            editor.bodyField.text = "# SOAP"
            press(s, "Save")
            tryVerify(() => !editor.visible)
            tryVerify(() => skillRow(s, "soap-note") !== null, 5000, "the new skill is listed")
            verify(skillRow(s, "soap-note").custom)
            // Built-in skills have no menu.
            verify(s.model.skills.count > 1)
            const builtIn = s.model.skills.get(0)
            verify(!builtIn.custom)
            verify(find(s, "Manage custom skill " + builtIn.displayName) === null, "no menu on a built-in skill")
            // Skills stand under their category's heading, each category once,
            // in the order of its first skill.
            compare(builtIn.heading !== "", true)
            verify(find(s, builtIn.heading) !== null, "the first category's heading is shown")
            const headings = []
            for (let i = 0; i < s.model.skills.count; ++i)
                if (s.model.skills.get(i).heading !== "")
                    headings.push(s.model.skills.get(i).heading)
            compare(new Set(headings).size, headings.length, "each category heads one group: " + headings)

            // "Edit" opens the editor with the skill; its id cannot change.
            press(s, "Manage custom skill soap-note")
            press(s, "Edit")
            tryVerify(() => editor.opened)
            compare(editor.title, "Edit custom skill")
            compare(editor.idField.text, "soap-note")
            verify(!editor.idField.enabled)
            compare(editor.descriptionField.text, "Use when writing physio notes")
            editor.descriptionField.text = "Use for physiotherapy SOAP notes"
            shoot(s, "agent_detail_custom_skill_edit")
            press(s, "Save")
            tryVerify(() => !editor.visible)
            tryVerify(() => (skillRow(s, "soap-note") || {}).description === "Use for physiotherapy SOAP notes", 5000,
                      "the new description is listed")
            // Replaced in place: still one row of that id.
            let rows = 0
            for (let i = 0; i < s.model.skills.count; ++i)
                rows += s.model.skills.get(i).skillId === "soap-note" ? 1 : 0
            compare(rows, 1)

            // "Delete" asks first; "Cancel" keeps the skill.
            press(s, "Manage custom skill soap-note")
            press(s, "Delete")
            waitForName(s, "Delete this custom skill?")
            shoot(s, "agent_detail_custom_skill_delete")
            press(s, "Cancel")
            tryVerify(() => find(s, "Delete this custom skill?") === null)
            verify(skillRow(s, "soap-note") !== null)
            press(s, "Manage custom skill soap-note")
            press(s, "Delete")
            waitForName(s, "Delete this custom skill?")
            const dialog = find(s, "Delete this custom skill?")
            mouseClick(byName(dialog, n => n === "Delete"))
            tryVerify(() => skillRow(s, "soap-note") === null, 5000, "the skill is gone")
        }
    }
}
