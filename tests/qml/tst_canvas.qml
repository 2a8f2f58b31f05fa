import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// The tile board and the shared "coming soon" page in the real root view,
// driven by accessible names: the quick start, adding through the picker,
// dragging, a long press, "Clear board", leaving and coming back; an unbuilt
// destination with its title and its ways back. Screenshots light and dark.
Item {
    id: root
    width: 1280
    height: 900

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        id: tc
        name: "Canvas"
        when: windowShown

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
        function allByName(item, name, out) {
            if (!item || item.visible === false)
                return out
            if (item.Accessible && !item.Accessible.ignored && item.Accessible.name === name)
                out.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                allByName(kids[i], name, out)
            return out
        }
        function find(app, name) {
            return byName(app, n => n === name) || byName(root.Overlay.overlay, n => n === name)
        }
        function waitForName(app, name, timeout) {
            tryVerify(() => find(app, name) !== null, timeout || 5000, "no control named " + name)
            return find(app, name)
        }
        function press(app, name) {
            const control = waitForName(app, name)
            let last = null
            tryVerify(() => {
                const p = control.mapToItem(null, 0, 0)
                const settled = last !== null && last.x === p.x && last.y === p.y
                last = p
                return settled
            }, 5000, "control never settled: " + name)
            mouseClick(control)
        }
        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
        }
        function openApp(location) {
            App.go(location)
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            return app
        }
        function screen(app) { return app.pageStack.currentItem }
        // The tiles as drawn: kind and place, in board pixels.
        function places(app) {
            const m = screen(app).model.tileModel
            const out = []
            for (let i = 0; i < m.count; ++i) {
                const t = m.get(i)
                out.push([t.type, t.tileX, t.tileY, t.tileWidth, t.tileHeight])
            }
            return out
        }
        function tiles(app, name) {
            return allByName(findChild(screen(app), "boardArea"), name, [])
        }
        function shoot(app, name) {
            waitForRendering(app)
            grabImage(app).save(screenshotDir + "/" + name + ".png")
        }

        function initTestCase() {
            verify(backend.available, "the local backend did not start")
        }
        function init() {
            Theme.mode = 1
        }
        function cleanup() {
            Theme.mode = 0
            App.browserVisible = false
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
        }

        function test_quick_start_drag_long_press_and_clear() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const app = openApp("/canvas")
            compare(screen(app).Accessible.name, "Canvas")
            waitForName(app, "Canvas is empty")
            waitForName(app, "Add live dashboard tiles that update in real time \u2014 agent status, analytics, integration health.")
            shoot(app, "canvas_empty_light")

            press(app, "Quick start \u2014 add all dashboard tiles")
            tryCompare(screen(app).model.tileModel, "count", 3)
            compare(places(app), [["agentStatus", 20, 20, 300, 250],
                                  ["analytics", 340, 20, 320, 220],
                                  ["integrations", 680, 20, 300, 200]])
            // Live data of an account with nothing yet.
            waitForName(app, "0 agents")
            waitForName(app, "No agents created yet.")
            waitForName(app, "Messages: 0")
            waitForName(app, "Cost: $0.00")
            waitForName(app, "Min saved: 0")
            waitForName(app, "Messages per day, last 7 days: 0, 0, 0, 0, 0, 0, 0")
            waitForName(app, "0 connected")
            waitForName(app, "No integrations connected.")
            shoot(app, "canvas_tiles_light")

            // Dragging the analytics tile moves it by the pointer's travel,
            // in board pixels at zoom 1.
            compare(screen(app).zoom, 1)
            const analytics = tiles(app, "Analytics tile")[0]
            verify(analytics)
            const board = analytics.parent
            const sx = analytics.x + 40
            const sy = analytics.y + 100
            mousePress(board, sx, sy)
            for (let i = 1; i <= 10; ++i)
                mouseMove(board, sx + 10 * i, sy + 6 * i)
            mouseRelease(board, sx + 100, sy + 60)
            tryVerify(() => places(app)[1][1] !== 340)
            compare(places(app)[1], ["analytics", 440, 80, 320, 220])
            // The others stay where they were, in the same order.
            compare(places(app)[0], ["agentStatus", 20, 20, 300, 250])
            compare(places(app)[2], ["integrations", 680, 20, 300, 200])

            // A long press removes a tile at once; the others keep their places.
            const agents = tiles(app, "Agent status tile")[0]
            mousePress(agents, 100, 120)
            tryCompare(screen(app).model.tileModel, "count", 2, 3000)
            mouseRelease(root, 1, 1)
            compare(places(app), [["analytics", 440, 80, 320, 220], ["integrations", 680, 20, 300, 200]])

            // Leaving and coming back keeps every tile where it was.
            App.go("/settings")
            settle(app)
            App.go("/canvas")
            settle(app)
            compare(places(app), [["analytics", 440, 80, 320, 220], ["integrations", 680, 20, 300, 200]])

            press(app, "Clear board")
            tryCompare(screen(app).model.tileModel, "count", 0)
            waitForName(app, "Canvas is empty")
            press(app, "Clear board")   // on an empty board: nothing changes
            compare(screen(app).model.tileModel.count, 0)
        }

        function test_the_picker_places_tiles_in_rows_of_three() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const app = openApp("/canvas")
            waitForName(app, "Canvas is empty")
            const expected = [["agentStatus", 20, 20, 300, 250], ["analytics", 360, 20, 320, 220],
                              ["integrations", 700, 20, 300, 200], ["agentStatus", 20, 280, 300, 250]]
            const titles = ["Agent status", "Analytics summary", "Integration status", "Agent status"]
            for (let i = 0; i < titles.length; ++i) {
                press(app, "Add tile")
                const sheet = findChild(app, "tilePicker")
                tryCompare(sheet, "opened", true)
                if (i === 0)
                    shoot(app, "canvas_picker_light")
                // The picker's option, not a tile's heading of the same words.
                tryVerify(() => byName(root.Overlay.overlay, n => n === titles[i]) !== null)
                mouseClick(byName(root.Overlay.overlay, n => n === titles[i]))
                tryCompare(sheet, "visible", false)
                tryCompare(screen(app).model.tileModel, "count", i + 1)
            }
            compare(places(app), expected)

            // Closing the picker otherwise adds nothing.
            press(app, "Add tile")
            const sheet = findChild(app, "tilePicker")
            tryCompare(sheet, "opened", true)
            sheet.close()
            tryCompare(sheet, "visible", false)
            compare(screen(app).model.tileModel.count, 4)

            Theme.mode = 2
            tryVerify(() => app.dark)
            shoot(app, "canvas_tiles_dark")
        }

        function test_the_drawer_leads_to_the_canvas() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const app = openApp("/settings")
            tryVerify(() => findChild(findChild(app.chrome, "rail"), "row:/canvas") !== null)
            const row = findChild(findChild(app.chrome, "rail"), "row:/canvas")
            mouseClick(row)
            tryCompare(App.router, "location", "/canvas")
            settle(app)
            compare(screen(app).Accessible.name, "Canvas")
            press(app, "Back")   // nothing to pop: home
            tryCompare(App.router, "location", "/home")
        }

        // Destinations that are not built yet show the shared page, with the
        // route's title and a way back.
        function test_coming_soon_page_names_the_destination_and_leads_back() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const app = openApp("/settings")
            App.push("/workflows")
            settle(app)
            compare(screen(app).Accessible.name, "Workflows")
            waitForName(app, "Coming soon")
            compare(findChild(screen(app), "comingSoonTitle").text, "Workflows")
            shoot(app, "coming_soon_light")
            press(app, "Back")
            tryCompare(App.router, "location", "/settings")
            settle(app)

            App.go("/admin/audit")
            settle(app)
            compare(screen(app).Accessible.name, "Audit log")
            Theme.mode = 2
            tryVerify(() => app.dark)
            shoot(app, "coming_soon_dark")
            press(app, "Go home")
            tryCompare(App.router, "location", "/home")
        }

        // Every bottom-bar tab and drawer row that leads to a route shows a
        // built screen or the shared page: never a bare placeholder.
        function test_every_tab_and_row_leads_somewhere_real() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const app = openApp("/settings")
            const locations = App.tabs.map(t => t.location).concat(App.drawerRows.map(r => r.location))
            for (const location of locations) {
                App.go(location)
                settle(app)
                compare(App.router.location, location)
                const page = screen(app)
                verify(page.Accessible.name.length > 0, location)
                if (String(App.router.pages[0].componentUrl).endsWith("ComingSoonPage.qml")) {
                    compare(findChild(page, "comingSoonTitle").text, page.title, location)
                    verify(find(app, "Coming soon") !== null, location)
                }
            }
        }

        // The drawer's "Browser" row shows the shared browser's panel over the
        // page; its close button hides it and the location stays.
        function test_browser_panel_opens_and_closes() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const app = openApp("/settings")
            tryVerify(() => findChild(findChild(app.chrome, "rail"), "row:browser") !== null)
            mouseClick(findChild(findChild(app.chrome, "rail"), "row:browser"))
            verify(App.browserVisible)
            compare(App.router.location, "/settings")
            shoot(app, "browser_panel_light")
            const panel = findChild(app, "browserOverlay")
            verify(panel && panel.visible)
            mouseClick(byName(panel, n => n === "Close browser"))
            verify(!App.browserVisible)
            compare(App.router.location, "/settings")
        }
    }
}
