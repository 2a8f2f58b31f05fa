import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell.features.memory

// An agent's self-notes screen, driven by accessible names: the empty record,
// adding (a blank text saves nothing), the status of user, committed and
// pending notes, notes the updater saves while the screen is open, deleting
// and resetting.
Item {
    id: root
    width: 900
    height: 1000

    Component {
        id: screenComponent
        AgentSelfNotesScreen { width: root.width; height: root.height }
    }

    SignalSpy {
        id: messages
        target: App.messageBar
        signalName: "messageRequested"
    }

    TestCase {
        name: "SelfNotes"
        when: windowShown

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
        }

        function cleanupTestCase() {
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        function shoot(item, name) {
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + name + ".png")
        }

        function named(item, name) {
            var found = []
            function walk(it) {
                if (!it || !it.visible) return
                var a = it.Accessible
                if (a && (name instanceof RegExp ? name.test(a.name) : a.name === name)) found.push(it)
                var kids = it.children
                for (var i = 0; kids && i < kids.length; ++i) walk(kids[i])
                if (it.contentItem && it.contentItem !== it && kids && Array.prototype.indexOf.call(kids, it.contentItem) < 0)
                    walk(it.contentItem)
            }
            walk(item)
            return found
        }
        // The dialog itself (its heading carries the same name).
        function dialog(name) {
            const all = named(root.Window.contentItem, name)
            verify(all.length > 0, "a dialog named " + name)
            return all[0]
        }
        function one(item, name) {
            var all = named(item, name)
            verify(all.length === 1, "one control named " + name + ", found " + all.length)
            return all[0]
        }
        function type(text) {
            for (var i = 0; i < text.length; ++i) keyClick(text[i])
        }

        function screenFor(agentId) {
            const s = createTemporaryObject(screenComponent, root, {agentId: agentId})
            verify(s)
            tryCompare(s.model, "loading", false)
            return s
        }

        function test_add_pin_and_status_of_notes() {
            backend.prepareAgents()
            const id = backend.addAgent("Ada Lovelace", "Researcher", "active", true)
            const s = screenFor(id)
            tryCompare(s.model, "title", "Ada Lovelace’s self-notes")
            verify(one(s, /^No notes yet\./))
            compare(named(s, /: \(none yet\)$/).length, 4)
            shoot(s, "self_notes_empty")

            // Only spaces: the add row closes and nothing is stored.
            mouseClick(one(s, "Add note to Voice notes"))
            const field = one(s, "New note for Voice notes")
            tryVerify(() => field.activeFocus)
            type("   ")
            mouseClick(one(s, "Save"))
            compare(named(s, "New note for Voice notes").length, 0)
            compare(backend.selfNoteCount(id), -1)

            // A typed note: pinned, committed, and the record made with it.
            mouseClick(one(s, "Add note to Voice notes"))
            tryVerify(() => one(s, "New note for Voice notes").activeFocus)
            type("Keep answers short")
            compare(one(s, "New note for Voice notes").maximumLength, 200)
            mouseClick(one(s, "Save"))
            tryVerify(() => named(s, "Keep answers short. Pinned — never compressed").length === 1)
            compare(backend.selfNoteCount(id), 1)
            verify(one(s, /^Notes the agent has accumulated/))
            compare(named(s, /: \(none yet\)$/).length, 3)

            one(s, "Unpin").clicked()
            tryVerify(() => named(s, "Keep answers short. Committed (3 observations)").length === 1)

            // The updater saves while the screen is open: it shows at once.
            backend.addSelfNote(id, 2, "Double-check the time zone", 2, false)
            tryVerify(() => named(s, "Double-check the time zone. Pending (2 of 3 observations)").length === 1)
            shoot(s, "self_notes_filled")

            // Editing: the row's field holds the text; its save stores the change.
            const row = one(s, /^Double-check the time zone\./)
            mouseClick(one(row, "Edit"))
            const edit = one(row, "Edit note")
            tryVerify(() => edit.activeFocus)
            edit.selectAll()
            type("Confirm time zones")
            mouseClick(one(row, "Save"))
            tryVerify(() => named(s, "Confirm time zones. Pending (2 of 3 observations)").length === 1)

            // Deleting the last notes leaves an empty record.
            mouseClick(one(one(s, /^Confirm time zones\./), "Delete"))
            tryVerify(() => named(s, /^Confirm time zones/).length === 0)
            mouseClick(one(one(s, /^Keep answers short\./), "Delete"))
            tryVerify(() => one(s, /^No notes yet\./))
            compare(backend.selfNoteCount(id), 0)
        }

        function test_reset_removes_the_record() {
            backend.prepareAgents()
            const id = backend.addAgent("Grace Hopper", "Engineer", "active", true)
            backend.addSelfNote(id, 3, "Now also writes release notes", 4, false)
            const s = screenFor(id)
            tryVerify(() => named(s, "Now also writes release notes. Committed (4 observations)").length === 1)
            messages.clear()
            mouseClick(one(s, "More options"))
            const item = one(root.Window.contentItem, "Reset all self-notes")
            mouseClick(item)
            const box = dialog("Reset all self-notes?")
            verify(one(box, /^This wipes every self-note/))
            shoot(root, "self_notes_reset_dialog")
            mouseClick(one(box, "Reset"))
            tryCompare(messages, "count", 1)
            compare(messages.signalArguments[0][0], "All self-notes reset.")
            compare(backend.selfNoteCount(id), -1)
            tryVerify(() => one(s, /^No notes yet\./))
        }

        function test_unknown_agent_title() {
            const s = screenFor("no-such-agent")
            compare(s.model.title, "Self-notes")
        }
    }
}
