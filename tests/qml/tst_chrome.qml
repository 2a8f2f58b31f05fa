import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

Item {
    id: root
    width: 1280
    height: 760

    // Stands in for the router: records where the chrome sends it.
    QtObject {
        id: fakeRouter
        property string location: "/home"
        readonly property string path: location.split("?")[0]
        property var visited: []
        function go(l) { visited = visited.concat([l]); location = l }
        function push(l) { visited = visited.concat(["push " + l]); location = l }
    }

    Component {
        id: wrapperComponent
        PersistentBottomBarWrapper {
            router: fakeRouter
            height: 700
            Rectangle {
                anchors.fill: parent
                color: "#EDE7FF"
                Label {
                    anchors.centerIn: parent
                    text: "Page " + fakeRouter.location
                    font.pixelSize: 20
                }
            }
        }
    }

    TestCase {
        name: "Chrome"
        when: windowShown

        function makeChrome(width, location, dark) {
            fakeRouter.location = location
            fakeRouter.visited = []
            const w = createTemporaryObject(wrapperComponent, root, { width: width, dark: dark === true })
            verify(w)
            tryCompare(w, "currentPath", fakeRouter.path)
            waitForRendering(w)
            return w
        }

        function tab(w, i) { return findChild(w.bottomBar, "tab" + i) }

        function shoot(item, name) {
            wait(250)   // let the tab and rail animations settle
            const image = grabImage(item)
            image.save(screenshotDir + "/" + name + ".png")
        }

        function test_bar_by_width_data() {
            return [
                { tag: "compact", width: 400, height: 64, icon: 18, rail: false },
                { tag: "599", width: 599, height: 64, icon: 18, rail: false },
                { tag: "medium at 600", width: 600, height: 76, icon: 20, rail: false },
                { tag: "1099", width: 1099, height: 76, icon: 20, rail: false },
                { tag: "expanded at 1100", width: 1100, height: 84, icon: 22, rail: true },
                { tag: "wide", width: 1280, height: 84, icon: 22, rail: true },
            ]
        }
        function test_bar_by_width(data) {
            const w = makeChrome(data.width, "/home")
            const bar = w.bottomBar
            verify(bar.visible)
            compare(bar.height, data.height)
            compare(bar.barSize.iconSize, data.icon)
            compare(bar.tabs.length, 5)
            const labels = []
            for (let i = 0; i < 5; ++i) {
                const t = tab(w, i)
                labels.push(t.label)
                compare(t.Accessible.role, Accessible.PageTab)
                compare(t.Accessible.name, t.label)
                compare(t.active, i === 0)
                fuzzyCompare(t.width, data.width / 5, 0.01)
            }
            compare(labels, ["Today", "Agents", "Teams", "Auto", "Apps"])
            compare(findChild(w, "rail").visible, data.rail)
            compare(w.railShown, data.rail)
            const drawer = findChild(w, "slideOutDrawer")
            compare(drawer.interactive, !data.rail)
        }

        function test_screenshots_data() {
            return [
                { tag: "compact", width: 420, location: "/home", dark: false },
                { tag: "medium", width: 820, location: "/agents", dark: true },
                { tag: "expanded", width: 1280, location: "/teams/map", dark: false },
            ]
        }
        function test_screenshots(data) {
            const w = makeChrome(data.width, data.location, data.dark)
            shoot(w, "chrome_" + data.tag)
        }

        function test_suppressed_and_active_tab_data() {
            return [
                { tag: "welcome", location: "/welcome", suppressed: true, active: -1 },
                { tag: "sign-up", location: "/login?signup=true", suppressed: true, active: -1 },
                { tag: "reset", location: "/reset-password", suppressed: true, active: -1 },
                { tag: "onboarding", location: "/onboarding", suppressed: true, active: -1 },
                { tag: "below onboarding", location: "/onboarding/step", suppressed: true, active: -1 },
                { tag: "prefix only", location: "/welcomeback", suppressed: false, active: -1 },
                { tag: "agent detail", location: "/agents/a1", suppressed: false, active: -1 },
                { tag: "agents tab", location: "/agents", suppressed: false, active: 1 },
                { tag: "apps tab", location: "/integrations", suppressed: false, active: 4 },
            ]
        }
        function test_suppressed_and_active_tab(data) {
            for (const width of [400, 1280]) {
                const w = makeChrome(width, data.location)
                compare(w.suppressed, data.suppressed)
                compare(w.bottomBar.visible, !data.suppressed)
                compare(findChild(w, "rail").visible, !data.suppressed && width >= 1100)
                compare(findChild(w, "slideOutDrawer").interactive, !data.suppressed && width < 1100)
                compare(w.bottomBar.activeIndex, data.active)
                w.openDrawer()
                compare(findChild(w, "slideOutDrawer").visible, !data.suppressed && width < 1100)
                w.destroy()
            }
        }

        function test_bar_draws_brand_icons_and_tokens_data() {
            return [
                { tag: "light", dark: false },
                { tag: "dark", dark: true },
            ]
        }
        function test_bar_draws_brand_icons_and_tokens(data) {
            const w = makeChrome(420, "/agents", data.dark)
            const bar = w.bottomBar
            const icons = ["home", "sparkle", "users", "clock", "grid"]
            for (let i = 0; i < 5; ++i) {
                const t = tab(w, i)
                const icon = findChild(t, "icon")
                verify(icon, "tab " + i + " has a brand icon")
                compare(icon.name, icons[i])
                compare(icon.svg, Theme.iconSvg(icons[i], t.tint, i === 1 ? 2 : 1.6))
                const expected = i === 1 ? (data.dark ? Theme.sun : Theme.violet)
                                         : (data.dark ? Qt.rgba(1, 1, 1, 0.55) : Theme.textMuted)
                verify(Qt.colorEqual(t.tint, expected), "tab " + i + " colour " + t.tint)
            }
            verify(Qt.colorEqual(findChild(bar, "fill").color,
                                 data.dark ? Theme.withOpacity(Theme.night, 0.85) : Theme.withOpacity(Theme.paper, 0.92)))
            verify(Qt.colorEqual(findChild(bar, "hairline").color, data.dark ? Qt.rgba(1, 1, 1, 0.08) : Theme.line))
            // The software scene graph cannot blur: the translucent fill alone.
            compare(bar.frosted, GraphicsInfo.api !== GraphicsInfo.Software)
            // ... and builds no blur it cannot show.
            compare(findChild(bar, "barBlur").status === Loader.Null, !bar.frosted)
            shoot(bar, "chrome_bar_" + data.tag)
        }

        function test_menu_button_opens_the_drawer_on_narrow_windows() {
            const w = makeChrome(420, "/home")
            const button = w.menuButton
            verify(button.visible)
            compare(button.Accessible.name, "Open navigation menu")
            compare(button.Accessible.role, Accessible.Button)
            shoot(w, "chrome_menu_button")
            mouseClick(button)
            const drawer = findChild(w, "slideOutDrawer")
            tryCompare(drawer, "position", 1)
            drawer.close()
            tryCompare(drawer, "position", 0)
            for (const c of [{ width: 1280, location: "/home" }, { width: 420, location: "/welcome" }]) {
                const other = makeChrome(c.width, c.location)
                verify(!other.menuButton.visible, c.width + " " + c.location)
                other.destroy()
            }
        }

        // The chrome starts at the router's path: a start on the sign-in
        // screen shows no bar (and builds none of its tabs), and a page is
        // laid out at once at its own width, not around a rail it then loses.
        function test_starts_at_the_routers_path_then_follows_data() {
            return [
                { tag: "welcome, narrow", start: "/welcome", width: 400, bar: false, pageX: 0, active: -1 },
                { tag: "welcome, wide", start: "/welcome", width: 1280, bar: false, pageX: 0, active: -1 },
                { tag: "first run", start: "/onboarding", width: 1280, bar: false, pageX: 0, active: -1 },
                { tag: "home, wide", start: "/home", width: 1280, bar: true, pageX: 88, active: 0 },
                { tag: "agents, narrow", start: "/agents", width: 400, bar: true, pageX: 0, active: 1 },
            ]
        }
        function test_starts_at_the_routers_path_then_follows(data) {
            fakeRouter.location = data.start
            const w = createTemporaryObject(wrapperComponent, root, { width: data.width })
            // Before any turn of the event loop.
            compare(w.currentPath, data.start)
            compare(w.bottomBar.visible, data.bar)
            compare(tab(w, 0) !== null, data.bar)
            compare(w.bottomBar.activeIndex, data.active)
            compare(findChild(w, "pageHolder").x, data.pageX)
            compare(findChild(w, "pageHolder").width, data.width - data.pageX)
            // Later changes still follow a turn late.
            const next = data.bar ? "/login" : "/home"
            fakeRouter.go(next)
            compare(w.currentPath, data.start)
            tryCompare(w, "currentPath", next)
            compare(w.bottomBar.visible, !data.bar)
            // Tabs once built are kept.
            verify(tab(w, 0) !== null)
            if (data.bar) {
                fakeRouter.go("/home")
                tryCompare(w.bottomBar, "visible", true)
                compare(tab(w, 0).active, true)
            }
        }

        function test_without_a_router_the_chrome_shows() {
            const w = createTemporaryObject(wrapperComponent, root, { width: 400, router: null })
            compare(w.currentPath, "/")
            verify(w.bottomBar.visible)
            verify(tab(w, 0) !== null)
        }

        // The rail's rows are built for a page that has the rail, not for
        // the "/" the wrapper shows until it follows the router.
        function test_rail_built_only_where_the_rail_shows_data() {
            return [
                { tag: "home", start: "/home", then: "", built: true },
                { tag: "welcome", start: "/welcome", then: "", built: false },
                { tag: "first run", start: "/onboarding", then: "", built: false },
                { tag: "welcome, then home before the wrapper follows", start: "/welcome", then: "/home", built: true },
                { tag: "home, then welcome before the wrapper follows", start: "/home", then: "/welcome", built: true },
            ]
        }
        function test_rail_built_only_where_the_rail_shows(data) {
            fakeRouter.location = data.start
            const w = createTemporaryObject(wrapperComponent, root, { width: 1280 })
            verify(w)
            if (data.then !== "") fakeRouter.location = data.then
            tryCompare(w, "currentPath", fakeRouter.path)
            wait(0)
            compare(findChild(findChild(w, "rail"), "railDrawer") !== null, data.built)
            if (data.built) return
            fakeRouter.go("/home")
            tryVerify(() => findChild(findChild(w, "rail"), "railDrawer") !== null)
            verify(findChild(w, "rail").visible)
        }

        function test_tab_taps_go_to_the_tab_location() {
            const w = makeChrome(800, "/teams/map")
            mouseClick(tab(w, 1))
            compare(fakeRouter.visited, ["/agents"])
            tryCompare(w.bottomBar, "activeIndex", 1)
            mouseClick(tab(w, 1))   // the active tab navigates again
            compare(fakeRouter.visited, ["/agents", "/agents"])
            mouseClick(tab(w, 2))
            mouseClick(tab(w, 3))
            mouseClick(tab(w, 4))
            mouseClick(tab(w, 0))
            compare(fakeRouter.visited, ["/agents", "/agents", "/teams/map", "/automation", "/integrations", "/home"])
        }

        function test_drawer_rows_lead_to_routes() {
            const w = makeChrome(500, "/home")
            const drawer = findChild(w, "slideOutDrawer")
            // Its rows are built when it first opens.
            compare(findChild(drawer.contentItem, "slideOutGlobalDrawer"), null)
            w.openDrawer()
            tryCompare(drawer, "position", 1)
            const content = findChild(drawer.contentItem, "slideOutGlobalDrawer")
            verify(content)
            compare(content.docked, false)
            compare(content.collapsed, false)
            shoot(w, "chrome_drawer_open")
            tryVerify(() => findChild(content, "row:/templates") !== null)
            const row = findChild(content, "row:/templates")
            compare(row.Accessible.name, "Agent templates")
            compare(row.Accessible.role, Accessible.Button)
            mouseClick(row)
            compare(fakeRouter.visited, ["/templates"])
            tryCompare(drawer, "position", 0)
            w.openDrawer()
            tryCompare(drawer, "position", 1)
            verify(findChild(content, "row:/agents").current === false)
            // A section row is never shown as current, even at its own route.
            verify(!row.current)
        }

        // Only a primary destination is current, and only at exactly its path.
        function test_current_row_only_for_the_exact_route_data() {
            return [
                { tag: "teams map", path: "/teams/map", current: ["/teams/map"] },
                { tag: "manage teams", path: "/teams", current: [] },
                { tag: "agents", path: "/agents", current: ["/agents"] },
                { tag: "agent detail", path: "/agents/abc", current: [] },
                { tag: "prefix only", path: "/agentsx", current: [] },
                { tag: "canvas", path: "/canvas", current: [] },
            ]
        }
        function test_current_row_only_for_the_exact_route(data) {
            const w = makeChrome(1280, data.path)
            const drawer = findChild(findChild(w, "rail"), "railDrawer")
            tryVerify(() => findChild(drawer, "row:/settings") !== null)
            const rows = ["/home", "/agents", "/teams/map", "/automation", "/integrations", "/skills", "/templates",
                          "/canvas", "browser", "/memory", "/briefings", "/workflows", "/analytics", "/teams",
                          "/admin", "/settings"]
            const current = rows.filter(r => findChild(drawer, "row:" + r).current)
            compare(current, data.current)
            for (const r of current)
                compare(findChild(drawer, "row:" + r).Accessible.selected, true)
        }

        function test_modal_below_1100_docked_from_1100_data() {
            return [
                { tag: "1099", width: 1099, docked: false },
                { tag: "1100", width: 1100, docked: true },
            ]
        }
        function test_modal_below_1100_docked_from_1100(data) {
            const w = makeChrome(data.width, "/home")
            const rail = findChild(w, "rail")
            compare(rail.visible, data.docked)
            compare(w.menuButton.visible, !data.docked)
            compare(findChild(w, "slideOutDrawer").interactive, !data.docked)
            if (data.docked) {
                const docked = findChild(rail, "railDrawer")
                verify(docked)
                compare(docked.docked, true)
                compare(docked.collapsed, true)
                compare(docked.effectivelyCollapsed, true)
                compare(rail.width, 88)
                // Collapsed: the glyph and icons only, no upgrade card.
                verify(!findChild(docked, "upgradeCard").visible)
                verify(!findChild(docked, "headerLine").visible)
                verify(!findChild(docked, "section:Workspace").visible)
            } else {
                w.openDrawer()
                const drawer = findChild(w, "slideOutDrawer")
                tryCompare(drawer, "position", 1)
                compare(drawer.width, 280)
                const modal = findChild(drawer.contentItem, "slideOutGlobalDrawer")
                compare(modal.docked, false)
                compare(modal.effectivelyCollapsed, false)
                verify(findChild(modal, "upgradeCard").visible)
                verify(findChild(modal, "section:Workspace").visible)
                drawer.close()
                tryCompare(drawer, "position", 0)
            }
        }

        // The modal drawer closes before it navigates; the docked one stays.
        function test_modal_rows_close_the_drawer_first() {
            const w = makeChrome(800, "/home")
            const drawer = findChild(w, "slideOutDrawer")
            w.openDrawer()
            tryCompare(drawer, "position", 1)
            const content = findChild(drawer.contentItem, "slideOutGlobalDrawer")
            content.closeRequested.connect(() => { fakeRouter.visited = fakeRouter.visited.concat(["close"]) })
            tryVerify(() => findChild(content, "row:/agents") !== null)
            mouseClick(findChild(content, "row:/agents"))
            compare(fakeRouter.visited, ["close", "/agents"])
            tryCompare(drawer, "position", 0)

            // The upgrade card opens the admin console on top of the page.
            w.openDrawer()
            tryCompare(drawer, "position", 1)
            mouseClick(findChild(content, "upgradeCard"))
            compare(fakeRouter.visited, ["close", "/agents", "close", "push /admin"])
            tryCompare(drawer, "position", 0)
        }

        // "Browser" shows the shared browser and changes no route.
        function test_browser_row_shows_the_overlay() {
            const w = makeChrome(1280, "/agents")
            const docked = findChild(findChild(w, "rail"), "railDrawer")
            tryVerify(() => findChild(docked, "row:browser") !== null)
            const row = findChild(docked, "row:browser")
            compare(row.Accessible.name, "Browser")
            compare(row.Accessible.description, "Shared webview for agents")
            verify(!App.browserVisible)
            mouseClick(row)
            verify(App.browserVisible)
            compare(fakeRouter.visited, [])
            App.browserVisible = false
        }

        function test_owner_sees_the_admin_section_and_the_header_line() {
            const w = makeChrome(1280, "/home")
            const docked = findChild(findChild(w, "rail"), "railDrawer")
            tryVerify(() => findChild(docked, "row:/admin") !== null)
            // The test account is the workspace's owner.
            compare(docked.drawerModel.roleLabel, "Owner")
            verify(docked.drawerModel.headerLine.endsWith(" \u00B7 Owner"))
            const admin = findChild(docked, "row:/admin")
            compare(admin.Accessible.name, "Admin console")
            compare(admin.Accessible.description, "Owner")
            verify(findChild(docked, "section:Admin") !== null)
        }

        function test_drawer_screenshots_data() {
            return [
                { tag: "modal_light", width: 900, dark: false },
                { tag: "modal_dark", width: 900, dark: true },
                { tag: "docked_light", width: 1280, dark: false },
                { tag: "docked_dark", width: 1280, dark: true },
            ]
        }
        function test_drawer_screenshots(data) {
            const w = makeChrome(data.width, "/agents", data.dark)
            if (data.width < 1100) {
                w.openDrawer()
                tryCompare(findChild(w, "slideOutDrawer"), "position", 1)
            } else {
                mouseMove(findChild(w, "rail"), 40, 200)
                tryCompare(findChild(w, "rail"), "width", 280)
            }
            shoot(w, "drawer_" + data.tag)
            if (data.width >= 1100) {
                mouseMove(w, 700, 300)
                tryCompare(findChild(w, "rail"), "width", 88)
                shoot(w, "drawer_" + data.tag + "_collapsed")
            }
        }

        function test_rows_answer_the_keys_of_a_button_and_show_where_the_list_is() {
            const w = makeChrome(1280, "/home", false)
            const drawer = findChild(findChild(w, "rail"), "railDrawer")
            tryVerify(() => findChild(drawer, "row:/agents") !== null)
            const row = findChild(drawer, "row:/agents")
            row.forceActiveFocus()
            verify(row.activeFocus)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(fakeRouter.visited, ["/agents", "/agents"])

            // Sixteen rows and three section headers do not fit: the bar at the right edge shows while
            // the list moves, then fades.
            const list = findChild(drawer, "rows")
            const bar = findChild(drawer, "scrollIndicator")
            verify(list.contentHeight > list.height)
            verify(bar.visible)
            compare(bar.opacity, 0)
            list.flick(0, -3000)
            verify(list.moving)
            compare(bar.opacity, 0.75)
            tryVerify(() => bar.y > 2)
            tryCompare(bar, "opacity", 0, 5000)
        }

        function test_rail_opens_on_hover() {
            const w = makeChrome(1280, "/agents/a1")
            const rail = findChild(w, "rail")
            const drawer = findChild(rail, "railDrawer")
            compare(rail.width, 88)
            compare(drawer.docked, true)
            compare(drawer.collapsed, true)
            tryVerify(() => findChild(drawer, "row:/agents") !== null)
            const row = findChild(drawer, "row:/agents")
            verify(!row.current)   // below "/agents" is not at it
            compare(row.Accessible.name, "Agents")
            mouseMove(rail, 40, 200)
            tryCompare(w, "railOpen", true)
            tryCompare(rail, "width", 280)
            compare(drawer.collapsed, false)
            shoot(w, "chrome_rail_open")
            mouseMove(w, 700, 300)
            tryCompare(w, "railOpen", false)
            tryCompare(rail, "width", 88)
        }
    }
}
