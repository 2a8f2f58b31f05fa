import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell

// The MCP catalogue in the real root view, reached from the settings card and
// driven by accessible names: its sections and entries, the way back to the
// settings, and a screenshot.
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
        name: "McpCatalogue"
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
            // An open dialog first: the pages below may hold fields of the same name.
            return byName(root.Overlay.overlay, matcher(name)) || byName(app, matcher(name))
        }
        function waitForName(app, name) {
            tryVerify(() => find(app, name) !== null, 5000, "no control named " + name)
            return find(app, name)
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
        function press(app, name) { click(waitForName(app, name)) }
        function put(app, name, value) {
            const field = waitForName(app, name)
            field.forceActiveFocus()
            field.text = value
        }

        function initTestCase() {
            verify(backend.available, "the local backend did not start")
        }
        function cleanup() {
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
        }

        function test_catalogue_from_the_settings_card() {
            verify(backend.signUpAndIn())
            App.go("/settings")
            const app = createTemporaryObject(appComponent, root)
            tryCompare(app.pageStack, "busy", false)
            // The settings card's row (further down the page) opens the catalogue.
            waitForName(app, "Browse catalogue").clicked()
            waitForName(app, "MCP server catalogue")
            tryCompare(app.pageStack, "busy", false)
            for (const section of ["Productivity", "Developer tools", "Communication", "Business", "Other"])
                waitForName(app, section)
            waitForName(app, "Connect Custom MCP server")
            grabImage(app).save(screenshotDir + "/mcp_catalogue.png")

            press(app, "Connect Zapier")
            waitForName(app, "Server URL")
            verify(find(app, "Bearer token") === null, "Zapier asks for no token")
            put(app, "Server URL", "https://actions.zapier.com/mcp/<your-id>/sse")
            press(app, "Test connection")
            waitForName(app, "Fill in name + URL (and replace any <\u2026> placeholders) before testing.")
            grabImage(app).save(screenshotDir + "/mcp_connect_zapier.png")
            press(app, "Cancel")
            tryVerify(() => find(app, "Server URL") === null, 5000, "the dialog closes")

            press(app, "Manage existing")
            waitForName(app, "Browse catalogue")
        }
    }
}
