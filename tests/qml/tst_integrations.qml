import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// The integrations and permissions screens in the real root view, driven by
// accessible names: categories, a demonstration connect with its busy card,
// the links out, the permission of one capability and the restore; and
// screenshots light and dark, wide and narrow.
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
        name: "Integrations"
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
        function matcher(name) { return typeof name === "string" ? (n => n === name) : (n => name.test(n)) }
        function find(app, name) {
            return byName(app, matcher(name)) || byName(root.Overlay.overlay, matcher(name))
        }
        function waitForName(app, name, timeout) {
            tryVerify(() => find(app, name) !== null, timeout || 5000, "no control named " + name)
            return find(app, name)
        }
        function scrollerOf(item) {
            for (let p = item.parent; p; p = p.parent)
                if (["integrationsScroller", "permissionsScroller", "settingsScroller"].indexOf(p.objectName) >= 0)
                    return p
            return null
        }
        function reveal(item) {
            const scroller = scrollerOf(item)
            if (!scroller)
                return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            const visible = top >= scroller.contentY && top + item.height <= scroller.contentY + scroller.height
            if (!visible)
                scroller.contentY = Math.max(0, Math.min(top - 80, scroller.contentHeight - scroller.height))
        }
        // Waits until the control stays where it is (the lists lay out
        // after the page shows).
        function settled(control) {
            let last = null
            tryVerify(() => {
                const p = control.mapToItem(null, 0, 0)
                const still = last !== null && last.x === p.x && last.y === p.y
                last = p
                return still
            }, 5000, "control never settled: " + control.Accessible.name)
        }
        function click(control) {
            settled(control)
            reveal(control)
            settled(control)
            mouseClick(control)
        }
        function press(app, name) { click(waitForName(app, name)) }
        function settle(app) { tryCompare(app.pageStack, "busy", false) }
        function openApp(location) {
            App.go(location)
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            return app
        }
        // The names of the category chips, in order.
        function chipNames(app) {
            const list = waitForName(app, "Categories")
            const names = []
            const walk = item => {
                if (item.Accessible && item.Accessible.role === Accessible.RadioButton)
                    names.push(item.Accessible.name)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(list.contentItem)
            return names
        }

        function initTestCase() {
            verify(backend.available, "the local backend did not start")
        }
        function init() { Theme.mode = 0 }
        function cleanup() {
            Theme.mode = 0
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
        }

        function test_categories_filter_the_apps_and_keep_the_top_cards() {
            verify(backend.signUpAndIn())
            const app = openApp("/integrations")
            waitForName(app, "0 connected")
            compare(chipNames(app), ["All", "CRM", "Communication", "Developer", "Finance", "Health",
                                     "Productivity", "Smart Home", "Social"])
            verify(waitForName(app, "All").Accessible.checked)
            waitForName(app, "Connect Gmail")
            waitForName(app, "Connect Salesforce")

            press(app, "Health")
            tryVerify(() => find(app, "Connect Gmail") === null)
            verify(waitForName(app, "Health").Accessible.checked)
            verify(!waitForName(app, "All").Accessible.checked)
            waitForName(app, "Connect Apple Health")
            waitForName(app, "Connect WHOOP")
            for (const card of ["Zapier \u2014 8,000+ apps via MCP", "Custom MCP servers", "Custom email \u2014 IMAP accounts"])
                waitForName(app, card)
            // A selected chip tapped again stays selected.
            press(app, "Health")
            verify(waitForName(app, "Health").Accessible.checked)
            grabImage(app).save(screenshotDir + "/integrations_health.png")

            // The selection outlives leaving the screen.
            App.go("/home")
            settle(app)
            App.go("/integrations")
            settle(app)
            verify(waitForName(app, "Health").Accessible.checked)
            press(app, "All")
            waitForName(app, "Connect Gmail")
        }

        function test_a_demonstration_connect_shows_its_card_busy_and_counts() {
            verify(backend.signUpAndIn())
            const app = openApp("/integrations")
            press(app, "Connect Slack")
            // Only that card waits; the others still work.
            waitForName(app, "Connecting Slack")
            verify(waitForName(app, "Connect Notion").enabled)
            waitForName(app, "Disconnect Slack", 10000)
            waitForName(app, "1 connected")
            grabImage(app).save(screenshotDir + "/integrations_connected.png")

            // The settings screen counts it too, and leads back here.
            App.go("/settings")
            settle(app)
            tryCompare(waitForName(app, "Integrations").Accessible, "description", "1 connected")

            App.go("/integrations")
            settle(app)
            press(app, "Disconnect Slack")
            waitForName(app, "Connect Slack", 10000)
            waitForName(app, "0 connected")
        }

        function test_the_top_cards_lead_to_the_mcp_and_imap_screens_data() {
            return [
                { tag: "browse", button: "Browse catalogue", location: "/integrations/mcp" },
                { tag: "manage", button: "Manage existing", location: "/settings" },
                { tag: "zapier", button: "Open MCP Settings", location: "/settings" },
                { tag: "imap", button: "Manage accounts", location: "/integrations/imap" },
            ]
        }
        function test_the_top_cards_lead_to_the_mcp_and_imap_screens(data) {
            verify(backend.signUpAndIn())
            const app = openApp("/integrations")
            press(app, data.button)
            tryCompare(App.router, "location", data.location)
            settle(app)
            App.pop()
            tryCompare(App.router, "location", "/integrations")
        }

        function test_one_permission_changes_and_restore_resets() {
            verify(backend.signUpAndIn())
            const app = openApp("/integrations")
            press(app, "Connect Gmail")
            waitForName(app, "Disconnect Gmail", 10000)

            // From the settings screen's row.
            App.go("/settings")
            settle(app)
            press(app, "Permissions")
            tryCompare(App.router, "location", "/settings/permissions")
            settle(app)
            waitForName(app, "Gmail: Connected")
            waitForName(app, "Slack: Not connected")
            waitForName(app, "Google Calendar: Not connected")
            waitForName(app, "Google Drive: Connected")
            waitForName(app, "Browser: Built in")
            // Defaults: read always, modify and send with approval, delete and spend off.
            verify(waitForName(app, "Gmail Read: Always").Accessible.checked)
            verify(waitForName(app, "Gmail Send: With approval").Accessible.checked)
            verify(waitForName(app, "Gmail Delete forever: Off").Accessible.checked)
            verify(!waitForName(app, "Slack Read: Always").enabled)

            press(app, "Gmail Send: Always")
            tryVerify(() => find(app, "Gmail Send: Always").Accessible.checked)
            verify(!find(app, "Gmail Send: With approval").Accessible.checked)
            // A disabled segment does nothing.
            press(app, "Slack Read: Off")
            verify(waitForName(app, "Slack Read: Always").Accessible.checked)
            grabImage(app).save(screenshotDir + "/permissions_changed.png")

            // Reopened, the stored choice shows.
            App.go("/home")
            settle(app)
            App.go("/settings/permissions")
            settle(app)
            tryVerify(() => waitForName(app, "Gmail Send: Always").Accessible.checked)

            press(app, "Advanced")
            press(app, "Restore default permissions")
            waitForName(app, "Restore default permissions?")
            grabImage(app).save(screenshotDir + "/permissions_restore_dialog.png")
            press(app, "Restore")
            waitForName(app, "Permissions reset.", 10000)
            // The cards keep what they show until the screen is opened again.
            verify(find(app, "Gmail Send: Always").Accessible.checked)
            App.go("/home")
            settle(app)
            App.go("/settings/permissions")
            settle(app)
            tryVerify(() => waitForName(app, "Gmail Send: With approval").Accessible.checked)

            press(app, "Back")
            tryCompare(App.router, "location", "/home")
        }

        function test_screenshots_data() {
            return [
                { tag: "wide light", width: 1280, height: 900, mode: 1 },
                { tag: "wide dark", width: 1280, height: 900, mode: 2 },
                { tag: "narrow light", width: 420, height: 860, mode: 1 },
                { tag: "narrow dark", width: 420, height: 860, mode: 2 },
            ]
        }
        function test_screenshots(data) {
            verify(backend.signUpAndIn())
            Theme.mode = data.mode
            App.go("/integrations")
            const frame = createTemporaryObject(framedApp, root, { width: data.width, height: data.height })
            settle(frame.app)
            press(frame.app, "Connect Slack")
            waitForName(frame.app, "Disconnect Slack", 10000)
            const name = data.tag.replace(" ", "_")
            let scroller = findChild(frame.app, "integrationsScroller")
            verify(scroller)
            scroller.contentY = 0
            grabImage(frame).save(screenshotDir + "/integrations_" + name + "_0.png")
            scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height) / 2
            grabImage(frame).save(screenshotDir + "/integrations_" + name + "_1.png")

            App.go("/settings/permissions")
            settle(frame.app)
            waitForName(frame.app, "Gmail: Not connected")
            scroller = findChild(frame.app, "permissionsScroller")
            verify(scroller)
            grabImage(frame).save(screenshotDir + "/permissions_" + name + "_0.png")
            scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
            grabImage(frame).save(screenshotDir + "/permissions_" + name + "_1.png")
        }
    }
}
