import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell.features.memory

// The memory screen, driven by accessible names: the agent picker, the four
// tabs with the compute backend unreachable (this runner sets none), the
// legacy footer and its sheet, the pause switches, and "Forget about me",
// which names what it could not delete instead of claiming success.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: screenComponent
        MemoryScreen { width: root.width; height: root.height }
    }

    SignalSpy {
        id: messages
        target: App.messageBar
        signalName: "messageRequested"
    }

    TestCase {
        name: "Memory"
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

        function screen() {
            backend.resetMemoryScreen()
            const s = createTemporaryObject(screenComponent, root)
            verify(s)
            return s
        }

        function test_a_no_agents() {
            backend.prepareAgents()
            const s = screen()
            tryVerify(() => named(s, "Create an agent first to inspect its memory.").length === 1)
            verify(one(s, "Pick an agent to view its memory."))
            s.tabs.currentIndex = 1
            tryVerify(() => named(s, "Pick an agent to search its history.").length === 1)
            s.tabs.currentIndex = 2
            tryVerify(() => named(s, "Pick an agent to view its skills.").length === 1)
            shoot(s, "memory_no_agents")
        }

        function test_b_identity_and_forget() {
            backend.prepareAgents()
            const ada = backend.addAgentWithRole("Ada", "Researcher")
            backend.addAgentWithRole("Grace", "")
            // The two entries seeded for every agent ("system") on first use.
            const s = screen()
            tryCompare(s.model, "agentsState", "ready")
            const picker = one(s, "Agent")
            compare(picker.count, 2)
            compare(s.model.agents.get(0).label, "Ada (Researcher)")
            compare(s.model.agents.get(1).label, "Grace")
            tryCompare(s.model, "selectedAgentId", ada)

            // The backend is unreachable: the facts area says so, and the
            // migration of the local entries waits for a later run.
            tryVerify(() => named(s, /^Cloud read failed:\n/).length === 1)
            tryVerify(() => named(s, "Migrated 0 memories, 2 failed. Will retry next launch.").length === 1)
            verify(one(s, "Local memory (legacy) — 2 facts"))
            shoot(s, "memory_identity")

            mouseClick(one(s, "Local memory (legacy) — 2 facts"))
            const sheet = dialog("Local memory for this agent")
            tryVerify(() => named(sheet, /^User prefers casual communication style\. Preference · /).length === 1)
            compare(backend.legacyMemoryCount(), 2)
            shoot(root, "memory_legacy_sheet")
            mouseClick(named(sheet, "Delete")[0])
            tryVerify(() => backend.legacyMemoryCount() === 1)
            tryVerify(() => named(s, "Local memory (legacy) — 1 fact").length === 1)
            mouseClick(named(sheet, "Delete")[0])
            tryVerify(() => backend.legacyMemoryCount() === 0)
            tryVerify(() => named(sheet, "No legacy local memories for this agent.").length === 1)
            tryVerify(() => named(s, /^Local memory \(legacy\)/).length === 0)
            // A press outside the sheet closes it.
            mouseClick(root, root.width / 2, 70)
            tryVerify(() => named(root.Window.contentItem, "Local memory for this agent").length === 0)

            // Forget about me: asked first; the notice names what stayed.
            mouseClick(one(s, "Forget about me"))
            let box = dialog("Forget about me?")
            mouseClick(one(box, "Cancel"))
            tryVerify(() => named(root.Window.contentItem, "Forget about me?").length === 0)
            messages.clear()
            mouseClick(one(s, "Forget about me"))
            box = dialog("Forget about me?")
            shoot(root, "memory_forget_dialog")
            mouseClick(one(box, "Yes, forget"))
            tryCompare(messages, "count", 1)
            compare(messages.signalArguments[0][0],
                    "Could not forget everything — still kept: saved facts, indexed chat turns. Try again later.")
        }

        function test_c_history_skills_and_user_model() {
            backend.prepareAgents()
            backend.addAgentWithRole("Ada", "Researcher")
            const s = screen()
            tryCompare(s.model, "agentsState", "ready")

            s.tabs.currentIndex = 1
            tryVerify(() => named(s, /^Type a query to recall what was discussed\./).length === 1)
            const pause = one(s, "Pause saving new chat turns")
            compare(pause.checked, false)
            mouseClick(pause)
            tryCompare(s.model, "indexingPaused", true)
            verify(one(s, /^New conversations will not be added to memory\./))
            mouseClick(pause)
            tryCompare(s.model, "indexingPaused", false)
            shoot(s, "memory_history")

            s.tabs.currentIndex = 2
            tryVerify(() => named(s, /^No skills yet\./).length === 1)

            s.tabs.currentIndex = 3
            tryVerify(() => named(s, /^No model yet\./).length === 1)
            const modelPause = one(s, "Pause cross-agent user model")
            mouseClick(modelPause)
            tryCompare(s.model, "userModelPaused", true)
            verify(one(s, /^Cross-agent user model is paused\./))
            compare(one(s, "Refresh model now").enabled, false)
            shoot(s, "memory_user_model_paused")
            mouseClick(modelPause)
            tryCompare(s.model, "userModelPaused", false)

            // Export with nothing to export: the notice says so.
            messages.clear()
            mouseClick(one(s, "Export model as JSON"))
            tryCompare(messages, "count", 1)
            compare(messages.signalArguments[0][0], "No model to export yet — tap Refresh first.")
        }
    }
}
