import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// The home screen in the real root view: a returning user lands on "/home"
// with the greeting and the widgets, the settings icon, the customise sheet
// (hide all, reorder by dragging, reset), the "no agents" state, and
// screenshots empty and busy, light and dark, narrow and wide.
Item {
    id: root
    width: 1280
    height: 900

    Component {
        id: appComponent
        CorvanellApp {}
    }
    Component {
        id: framedApp
        Item {
            readonly property alias app: inner
            CorvanellApp { id: inner }
        }
    }

    TestCase {
        id: tc
        name: "Home"
        when: windowShown

        readonly property var greeting: /^(Still up|Good morning|Good afternoon|Good evening|Late night), Ada\.$/

        function byName(item, test) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && !item.Accessible.ignored && test(item.Accessible.name))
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
        function matcher(name) { return typeof name === "string" ? (n => n === name) : (n => name.test(n)) }
        function waitForNameIn(scope, name, timeout) {
            tryVerify(() => byName(scope, matcher(name)) !== null, timeout || 5000, "no control named " + name)
            return byName(scope, matcher(name))
        }
        function absent(scope, name) { return byName(scope, matcher(name)) === null }
        function settle(app) { tryCompare(app.pageStack, "busy", false) }
        function home(app) {
            let screen = null
            tryVerify(() => { screen = findChild(app, "homeScreen"); return screen !== null && screen.visible }, 5000)
            return screen
        }
        function click(control) {
            let last = null
            tryVerify(() => {
                const p = control.mapToItem(null, 0, 0)
                const settled = last !== null && last.x === p.x && last.y === p.y
                last = p
                return settled
            }, 5000, "control never settled: " + control.Accessible.name)
            mouseClick(control)
        }
        function shoot(item, file) {
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + file + ".png")
        }
        // A signed-in user who has been through the first-run wizard, named Ada.
        function returningUser(agents) {
            verify(backend.signUpAndIn())
            backend.prepareAgents()
            homeFixture.reset()
            verify(homeFixture.setUserName("  Ada Lovelace "))
            const ids = []
            for (const a of agents)
                ids.push(backend.addAgent(a.name, a.title || "", a.status || "active", a.onboarded !== false))
            return ids
        }
        // Opens the app as after a restart: the wizard is done, so the
        // router sends the user from the wizard's route to "/home".
        function reopen(component, parent, props) {
            App.go("/onboarding")
            const made = createTemporaryObject(component || appComponent, parent || root, props || {})
            const app = made.app || made
            tryCompare(App.router, "location", "/home", 5000)
            settle(app)
            return app
        }

        function cleanup() {
            Theme.mode = 0
            homeFixture.reset()
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
        }

        function test_a_returning_user_lands_on_home_with_the_greeting_and_widgets() {
            const ids = returningUser([{ name: "Nova", title: "Research lead" }, { name: "Atlas" }])
            const app = reopen()
            const screen = home(app)
            waitForNameIn(screen, tc.greeting)
            waitForNameIn(screen, "a quiet morning.")
            waitForNameIn(screen, "Your team is on it. Check in below to see what they're working on while you take a breath.")
            // The default widgets, with their empty states where nothing has happened yet.
            waitForNameIn(screen, "Today's brief")
            waitForNameIn(screen, "All clear — nothing waiting on you.")
            waitForNameIn(screen, "Action items")
            waitForNameIn(screen, "Nova")
            waitForNameIn(screen, "Quick Talk")
            waitForNameIn(screen, "Inbox triage")
            waitForNameIn(screen, "Upcoming")
            waitForNameIn(screen, "Activity feed")
            waitForNameIn(screen, /^Smart routing saved \$/)
            verify(absent(screen, "Work in progress"))
            verify(absent(screen, /^Spend: /))
            shoot(app, "home_empty_light_wide")

            // A decision waiting shows in the hero and the queue at once.
            homeFixture.addApproval("t1", ids[0], "Nova", "gmail_send_draft")
            waitForNameIn(screen, "one thing needs you.")
            const row = waitForNameIn(screen, "Nova → Send draft via Gmail")
            waitForNameIn(screen, "Pending approvals: 1")
            click(row)
            tryCompare(App.router, "location", "/chat/" + ids[0], 5000)
        }

        function test_the_settings_icon_opens_settings() {
            returningUser([{ name: "Nova" }])
            const app = reopen()
            const screen = home(app)
            click(waitForNameIn(screen, "Settings"))
            tryCompare(App.router, "location", "/settings", 5000)
            settle(app)
            verify(findChild(app, "settingsScroller") !== null)
        }

        function test_no_agents_shows_the_invitation() {
            returningUser([])
            const app = reopen()
            const screen = home(app)
            waitForNameIn(screen, "Your AI team awaits")
            verify(absent(screen, tc.greeting))
            verify(absent(screen, "Today's brief"))
            shoot(app, "home_no_agents")
            click(waitForNameIn(screen, "Create Agent"))
            tryCompare(App.router, "location", "/agents", 5000)
        }

        function test_customise_hide_all_reorder_and_reset() {
            returningUser([{ name: "Nova" }])
            const app = reopen()
            const screen = home(app)
            click(waitForNameIn(screen, "Customise dashboard"))
            const sheet = screen.customiseSheet
            tryCompare(sheet, "opened", true)
            const list = findChild(sheet.contentItem, "customiseList")
            const rowOf = id => findChild(list, "customiseRow_" + id)
            const order = () => {
                const out = []
                const model = screen.model.entries
                for (let i = 0; i < model.count; ++i)
                    out.push(model.get(i).widgetId)
                return out
            }
            compare(order().slice(0, 4), ["brief", "approval-queue", "spend-alerts", "action-items"])
            shoot(app, "home_customise_sheet")

            // Dragging the first row below the third places it third.
            const handle = findChild(rowOf("brief"), "dragHandle")
            const step = list.step
            // Moves are given in the list's frame: the handle moves with the row.
            const p = handle.mapToItem(list, handle.width / 2, handle.height / 2)
            mousePress(list, p.x, p.y)
            for (let dy = 10; dy < 2 * step; dy += 10)
                mouseMove(list, p.x, p.y + dy)
            mouseMove(list, p.x, p.y + 2 * step)
            mouseRelease(list, p.x, p.y + 2 * step)
            tryVerify(() => order()[2] === "brief", 5000, "order: " + order())
            compare(order().slice(0, 3), ["approval-queue", "spend-alerts", "brief"])

            // Every switch off: the hero stays and the all-hidden state fills the rest.
            for (const id of order()) {
                const sw = findChild(rowOf(id), "visibilitySwitch")
                if (!sw.checked)
                    continue
                const scroller = sheet.scroller
                const top = sw.mapToItem(scroller.contentItem, 0, 0).y
                scroller.contentY = Math.max(0, Math.min(top - 80, scroller.contentHeight - scroller.height))
                click(sw)
                tryCompare(sw, "checked", false)
            }
            tryVerify(() => screen.model.allHidden, 5000)
            sheet.close()
            tryCompare(sheet, "visible", false)
            waitForNameIn(screen, "Dashboard is empty")
            waitForNameIn(screen, tc.greeting)
            shoot(app, "home_all_hidden")

            // Reset, cancelled then confirmed.
            const tune = waitForNameIn(screen, "Customise dashboard")
            click(tune)
            tryCompare(sheet, "opened", true)
            sheet.scroller.contentY = 0   // the switches above left it scrolled down
            click(waitForNameIn(sheet.contentItem, "Reset"))
            const dialog = sheet.resetDialog
            tryCompare(dialog, "opened", true)
            click(waitForNameIn(dialog.contentItem, "Cancel"))
            tryCompare(dialog, "visible", false)
            verify(screen.model.allHidden)
            click(waitForNameIn(sheet.contentItem, "Reset"))
            tryCompare(dialog, "opened", true)
            click(waitForNameIn(dialog.contentItem, "Reset"))
            tryVerify(() => !screen.model.allHidden, 5000)
            compare(order()[0], "brief")
            compare(order()[9], "tasks-in-progress")
            sheet.close()
            tryCompare(sheet, "visible", false)
            waitForNameIn(screen, "Today's brief")
        }

        // Drags from the middle of `item` by `dy` pixels in steps, in the
        // window's frame (the item may move with the drag).
        function dragBy(item, dy) {
            const p = item.mapToItem(root, item.width / 2, Math.min(item.height / 2, 12))
            mousePress(root, p.x, p.y)
            const steps = Math.max(1, Math.ceil(Math.abs(dy) / 10))
            for (let i = 1; i <= steps; ++i)
                mouseMove(root, p.x, p.y + dy * i / steps)
            mouseRelease(root, p.x, p.y + dy)
        }

        // The customise sheet opens at 70% of the window and its grab bar
        // resizes it between 40% and 95%; a drag on the list first resizes
        // the sheet, then scrolls the list (and back: scrolls to the top,
        // then shrinks). Every opening starts at 70% again.
        function test_the_customise_sheet_is_draggable_between_40_and_95_percent() {
            returningUser([{ name: "Nova" }])
            const app = reopen()
            const screen = home(app)
            const tune = waitForNameIn(screen, "Customise dashboard")
            click(tune)
            const sheet = screen.customiseSheet
            tryCompare(sheet, "opened", true)
            const full = sheet.windowHeight
            verify(full > 0)
            const share = () => sheet.height / full
            const near = (a, b) => Math.abs(a - b) < 1.5 / full
            verify(near(share(), 0.7), "opened at " + share())
            const grip = sheet.grip
            compare(grip.Accessible.role, Accessible.Grip)
            compare(grip.Accessible.name, "Resize sheet")

            const cases = [
                { tag: "up a tenth", by: -0.1, expect: 0.8 },
                { tag: "far up stops at the top", by: -0.5, expect: 0.95 },
                { tag: "down", by: 0.3, expect: 0.65 },
                { tag: "far down stops at the bottom", by: 0.5, expect: 0.4 },
                { tag: "back up", by: -0.2, expect: 0.6 }
            ]
            for (const c of cases) {
                dragBy(grip, c.by * full)
                tryVerify(() => near(share(), c.expect), 3000, c.tag + ": " + share())
                compare(sheet.scroller.contentY, 0, c.tag)
            }
            shoot(app, "home_customise_sheet_60")

            // At 60%: a drag up on the list grows the sheet to 95% first,
            // the rest scrolls the list.
            const scroller = sheet.scroller
            const title = waitForNameIn(sheet.contentItem, "Customise dashboard")
            dragBy(title, -0.4 * full)
            tryVerify(() => near(share(), 0.95), 3000, "after a list drag up: " + share())
            const scrolled = Math.min(0.05 * full, scroller.contentHeight - scroller.height)
            tryVerify(() => Math.abs(scroller.contentY - scrolled) < 2, 3000, "scrolled " + scroller.contentY + " of " + scrolled)
            // Down: the list goes back to its top first, then the sheet shrinks.
            const row = findChild(sheet.contentItem, "customiseRow_brief")
            dragBy(row, scrolled + 0.3 * full)
            tryVerify(() => near(share(), 0.65), 3000, "after a list drag down: " + share())
            compare(scroller.contentY, 0)

            sheet.close()
            tryCompare(sheet, "visible", false)
            click(tune)
            tryCompare(sheet, "opened", true)
            verify(near(share(), 0.7), "reopened at " + share())
            shoot(app, "home_customise_sheet_70")
            Theme.mode = 2
            waitForRendering(app)
            shoot(app, "home_customise_sheet_70_dark")
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        function test_screenshots_busy_light_and_dark_narrow_and_wide() {
            const ids = returningUser([{ name: "Nova", title: "Research lead" }, { name: "Atlas", title: "Analyst", status: "idle" },
                                       { name: "Echo", status: "error" }, { name: "Orion", status: "paused" },
                                       { name: "Lyra" }, { name: "Vega" }, { name: "Juno", onboarded: false }])
            homeFixture.seedBusyDay(ids[0], ids[1])
            homeFixture.addApproval("t1", ids[0], "Nova", "gmail_send_draft")
            homeFixture.addApproval("t2", ids[1], "Atlas", "outlook_move_to_folder")
            homeFixture.addApproval("t3", ids[0], "Nova", "calculator")
            homeFixture.addApproval("t4", ids[1], "Atlas", "calendar_create_event")

            const wide = reopen()
            const screen = home(wide)
            waitForNameIn(screen, "4 things need you.")
            waitForNameIn(screen, "Plenty waiting in your queue. Pick the easy ones first to clear the deck quickly.")
            waitForNameIn(screen, "Morning brief")
            waitForNameIn(screen, "Cost cap reached")
            waitForNameIn(screen, "2 urgent · 1 need replies · 2 FYI")
            waitForNameIn(screen, "See all 7")
            waitForNameIn(screen, "Atlas finished a task")
            waitForNameIn(screen, "Haiku · 63%", 15000)
            shoot(wide, "home_busy_light_wide")
            const scroller = findChild(screen, "homeScroller")
            // The quick-talk agent drop-down in the theme's menu, light and dark.
            const agentBox = findChild(screen, "quickTalkAgent")
            const boxTop = agentBox.mapToItem(scroller.contentItem, 0, 0).y
            scroller.contentY = Math.max(0, Math.min(boxTop - 300, scroller.contentHeight - scroller.height))
            for (const mode of [1, 2]) {
                Theme.mode = mode
                click(agentBox)
                tryVerify(() => agentBox.popup.opened)
                waitForNameIn(agentBox.popup.contentItem, "Atlas — Analyst")
                shoot(wide, "home_quick_talk_agents_" + (mode === 1 ? "light" : "dark"))
                agentBox.popup.close()
                tryVerify(() => !agentBox.popup.visible)
            }
            Theme.mode = 0
            scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
            shoot(wide, "home_busy_light_wide_bottom")
            scroller.contentY = 0
            Theme.mode = 2
            waitForRendering(wide)
            shoot(wide, "home_busy_dark_wide")
            scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
            shoot(wide, "home_busy_dark_wide_bottom")
            wide.destroy()

            const framed = reopen(framedApp, root, { width: 420, height: 900 })
            const narrowScreen = home(framed)
            waitForNameIn(narrowScreen, tc.greeting)
            shoot(framed, "home_busy_dark_narrow")
            Theme.mode = 1
            shoot(framed, "home_busy_light_narrow")
        }
    }
}
