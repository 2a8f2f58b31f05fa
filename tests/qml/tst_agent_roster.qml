import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell
import Corvanell.features.agents

Item {
    id: root
    width: 1280
    height: 760

    Component {
        id: rosterComponent
        AgentListScreen { width: root.width; height: root.height }
    }
    Component {
        id: onboardingComponent
        AgentOnboardingScreen { width: 900; height: 760 }
    }

    TestCase {
        name: "AgentRoster"
        when: windowShown

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
        }

        // Later suites start signed out.
        function cleanupTestCase() {
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        function shoot(item, name) {
            wait(100)
            grabImage(item).save(screenshotDir + "/" + name + ".png")
        }

        function hasText(item, text) {
            if (item.text === text) return true
            for (let i = 0; i < item.children.length; ++i)
                if (hasText(item.children[i], text)) return true
            return item.contentItem ? hasText(item.contentItem, text) : false
        }

        // A list model's rows as plain objects.
        function rows(model) {
            const out = []
            for (let i = 0; i < model.count; ++i) out.push(model.get(i))
            return out
        }

        function roster() {
            backend.prepareAgents()
            const s = createTemporaryObject(rosterComponent, root)
            verify(s)
            tryVerify(() => !s.model.loading)
            return s
        }

        // The hero's picture is decoded once, off the UI thread, at about
        // the size it is drawn (never the whole picture), and covers the
        // hero at each width class.
        function test_hero_picture_data() {
            return [
                { tag: "desktop", w: 1280, heroHeight: 360 },
                { tag: "mobile", w: 420, heroHeight: 280 },
            ]
        }
        function test_hero_picture(data) {
            backend.prepareAgents()
            const s = createTemporaryObject(rosterComponent, root)
            s.width = data.w
            const hero = findChild(s, "rosterHero")
            const photo = findChild(hero, "heroPhoto")
            const img = findChild(photo, "backdropImage")
            tryCompare(img, "status", Image.Ready)
            compare(hero.height, data.heroHeight)
            compare(photo.decodes, 1)
            verify(img.asynchronous)
            verify(String(img.source).startsWith("image://backdrop/" + hero.asset + "?crop="), img.source)
            // Asked for within a size step of the drawn size, and held at
            // half that resolution.
            verify(String(img.source).endsWith("&half=1"), img.source)
            verify(img.sourceSize.width >= hero.width && img.sourceSize.width < hero.width + photo.sizeStep,
                   img.sourceSize.width)
            verify(img.sourceSize.height >= hero.height && img.sourceSize.height < hero.height + photo.sizeStep,
                   img.sourceSize.height)
            // Only the part that shows is kept.
            verify(img.crop.width <= Math.ceil(hero.width / img.k) + 2, img.crop.width)
            verify(img.crop.height <= Math.ceil(hero.height / img.k) + 2, img.crop.height)
            compare(img.implicitWidth, Math.ceil(img.crop.width / 2))
            verify(img.x <= 0.01 && img.y <= 0.01, img.x + "," + img.y)
            verify(img.x + img.width >= hero.width - 0.01 && img.y + img.height >= hero.height - 0.01,
                   (img.x + img.width) + "," + (img.y + img.height))
        }

        function test_empty_roster_and_new_agent() {
            const s = roster()
            compare(findChild(s, "rosterEyebrow").text, "ROSTER · 0 AGENTS")
            verify(findChild(s, "emptyState").visible)
            shoot(s, "agent_roster_empty")

            const button = findChild(s, "newAgentButton")
            compare(button.Accessible.name, "New agent")
            mouseClick(button)
            tryVerify(() => s.rolePicker.opened)
            // Dismissing creates nothing.
            s.rolePicker.close()
            tryVerify(() => !s.rolePicker.visible)
            compare(s.model.agents.count, 0)

            mouseClick(button)
            tryVerify(() => s.rolePicker.opened)
            const entries = rows(s.rolePicker.model.entries)
            compare(entries[0].heading, "Built-in roles")
            compare(entries.filter(e => e.kind === "role")[5].displayName, "Researcher")
            s.rolePicker.model.pick("researcher")
            // Nothing is granted yet: the role asks once for what it needs.
            tryVerify(() => s.rolePicker.model.approvalOpen)
            compare(s.rolePicker.model.approvalTitle, "Researcher needs permissions")
            s.rolePicker.model.grantAndPick()
            tryVerify(() => s.model.agents.count === 1)
            const id = s.model.agents.get(0).id
            tryCompare(App.router, "location", "/agents/" + id + "/onboard")
            compare(findChild(s, "rosterEyebrow").text, "ROSTER · 1 AGENT")
        }

        function test_rows_show_status_and_open_chat_onboarding_or_settings() {
            const s = roster()
            const atlas = backend.addAgent("Atlas", "Researcher", "active", true)
            backend.addAgent("Mira", "", "error", true)
            backend.addAgent("Rowan", "", "idle", true)
            const sam = backend.addAgent("Sam", "Scriptwriter", "paused", false)
            tryCompare(findChild(s, "rosterEyebrow"), "text", "ROSTER · 4 AGENTS")
            const labels = rows(s.model.agents).map(a => a.statusLabel)
            compare(labels, ["Active", "Needs attention", "Resting", "Paused"])
            compare(s.model.statusColor("error", false), s.model.statusColor("idle", false))
            verify(!findChild(s, "emptyState").visible)
            shoot(s, "agent_roster_agents")

            mouseClick(findChild(s, "agentRow_Atlas"))
            tryCompare(App.router, "location", "/chat/" + atlas)
            mouseClick(findChild(s, "agentRow_Sam"))
            tryCompare(App.router, "location", "/agents/" + sam + "/onboard")
            const settings = findChild(s, "agentSettings_Atlas")
            compare(settings.Accessible.name, "Settings for Atlas")
            mouseClick(settings)
            tryCompare(App.router, "location", "/agents/" + atlas)
        }

        // A row that changes, and the rows around one that is added, keep
        // their delegates: the focus stays where it was.
        function test_a_changed_or_added_agent_keeps_the_other_rows() {
            const s = roster()
            const atlas = backend.addAgent("Atlas", "", "active", true)
            tryVerify(() => findChild(s, "agentRow_Atlas") !== null)
            const row = findChild(s, "agentRow_Atlas")
            row.forceActiveFocus()
            verify(row.activeFocus)
            backend.addAgent("Mira", "", "idle", true)
            tryCompare(findChild(s, "rosterEyebrow"), "text", "ROSTER · 2 AGENTS")
            verify(findChild(s, "agentRow_Atlas") === row)
            backend.setAgentStatus(atlas, "paused")
            tryVerify(() => s.model.agents.get(0).statusLabel === "Paused")
            verify(findChild(s, "agentRow_Atlas") === row)
            verify(row.activeFocus)
            verify(hasText(row, "PAUSED"))
        }

        // Rows are made as they come into view: a long roster holds only a
        // screenful, and every agent is still reached by scrolling or by Tab.
        function test_rows_beyond_the_window_come_with_scrolling_and_tab() {
            const s = roster()
            const ids = []
            for (let i = 0; i < 30; ++i) ids.push(backend.addAgent("Agent " + i, "", "idle", true))
            tryCompare(findChild(s, "rosterEyebrow"), "text", "ROSTER · 30 AGENTS")
            const list = findChild(s, "rosterList")
            tryVerify(() => findChild(s, "agentRow_Agent 0") !== null)
            compare(findChild(s, "agentRow_Agent 29"), null)
            compare(list.contentY, -list.topMargin)   // the hero shows first
            shoot(s, "agent_roster_long")

            // Tab walks down the rows' settings buttons; the focused row is
            // brought into view and the one after it is made.
            findChild(s, "agentSettings_Agent 0").forceActiveFocus()
            for (let n = 0; n < 60; ++n) {
                keyClick(Qt.Key_Tab)
                const focused = s.Window.activeFocusItem
                const at = /^agentSettings_Agent (\d+)$/.exec(focused ? focused.objectName : "")
                if (!at) continue
                const k = Number(at[1])
                if (k === 20) break
                tryVerify(() => findChild(s, "agentSettings_Agent " + (k + 1)) !== null, 2000, "row " + (k + 1))
            }
            compare(s.Window.activeFocusItem.objectName, "agentSettings_Agent 20")
            const row = findChild(s, "agentRow_Agent 20")
            tryVerify(() => row.y >= list.contentY && row.y + row.height <= list.contentY + list.height,
                      2000, row.y + " in " + list.contentY)

            list.positionViewAtEnd()
            tryVerify(() => findChild(s, "agentRow_Agent 29") !== null)
            mouseClick(findChild(s, "agentRow_Agent 29"))
            tryCompare(App.router, "location", "/chat/" + ids[29])
        }

        function answer(s, text) {
            const input = findChild(s, "onboardingInput")
            input.forceActiveFocus()
            input.text = text
            keyClick(Qt.Key_Return)
        }

        function test_onboarding_conversation() {
            backend.prepareAgents()
            const id = backend.addAgent("New Agent", "", "idle", false)
            let s = createTemporaryObject(onboardingComponent, root, { agentId: id })
            verify(s)
            compare(s.model.messages.count, 1)
            compare(s.model.progress, 0)
            answer(s, "   ")
            compare(s.model.messages.count, 1)

            const answers = ["Sam", "call you atlas, please", "Researcher", "dig into papers"]
            for (let i = 0; i < answers.length; ++i) {
                answer(s, answers[i])
                compare(s.model.messages.count, 3 + 2 * i)
            }
            compare(s.model.progress, 1 / 8)
            // The answer field keeps the keyboard from one answer to the next.
            verify(findChild(s, "onboardingInput").activeFocus)
            shoot(s, "agent_onboarding_answering")
            // Closing and opening the same agent again resumes.
            s.destroy()
            s = createTemporaryObject(onboardingComponent, root, { agentId: id })
            compare(s.model.messages.count, 9)
            for (const a of ["Warm & friendly", "In the app, Email", "none", "Gmail", "yes"])
                answer(s, a)
            verify(s.model.complete)
            compare(s.model.progress, 7 / 8)
            const last = s.model.messages.get(s.model.messages.count - 1).text
            verify(last.endsWith("below to give me your first task."), last)
            verify(!findChild(s, "onboardingInput").visible)
            const start = findChild(s, "startChatting")
            verify(start.visible)
            compare(start.Accessible.name, "Start Chatting")
            const list = findChild(s, "onboardingMessages")
            tryVerify(() => list.atYEnd)
            shoot(s, "agent_onboarding_complete")
            mouseClick(start)
            tryCompare(App.router, "location", "/chat/" + id)
        }
    }
}
