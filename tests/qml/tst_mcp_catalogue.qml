import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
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
        // The scrolling list that holds `item`, if any, scrolled so `item` shows.
        function reveal(item) {
            let scroller = null
            for (let p = item.parent; p && !scroller; p = p.parent)
                if (p.objectName === "settingsScroller" || p.objectName === "integrationsScroller")
                    scroller = p
            if (!scroller)
                return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            if (top < scroller.contentY || top + item.height > scroller.contentY + scroller.height)
                scroller.contentY = Math.max(0, Math.min(top - 80, scroller.contentHeight - scroller.height))
        }
        function pressShown(app, name) {
            const control = waitForName(app, name)
            reveal(control)
            click(control)
        }
        // A server row's subtitle, found afresh (a changed list rebuilds the rows).
        function subtitleOf(app, name) {
            const row = find(app, name)
            return row ? row.Accessible.description : ""
        }
        function openApp(location) {
            App.go(location)
            const app = createTemporaryObject(appComponent, root)
            tryCompare(app.pageStack, "busy", false)
            return app
        }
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

        function test_connect_dialog_tests_then_adds_and_connects() {
            const url = backend.startMcpServer(1)
            verify(url !== "", "the MCP server did not start")
            verify(backend.signUpAndIn())
            const app = openApp("/integrations/mcp")
            waitForName(app, "MCP server catalogue")

            press(app, "Connect Notion")
            waitForName(app, "Connect Notion")
            // The name comes from the entry; a token field, since Notion takes one.
            compare(waitForName(app, "Display name").text, "Notion")
            waitForName(app, "Bearer token")
            // Placeholders left in: testing says to fill them in, adding says to replace them.
            put(app, "Server URL", "https://<your-mcp-host>/notion/sse")
            press(app, "Test connection")
            waitForName(app, "Fill in name + URL (and replace any <\u2026> placeholders) before testing.")
            press(app, "Add & connect")
            waitForName(app, "Replace the <\u2026> placeholders in the URL with your actual values before connecting.")
            verify(find(app, "Server URL") !== null, "the dialog stays open")

            put(app, "Server URL", "  " + url + "  ")
            // Editing the URL removes the shown result.
            tryVerify(() => find(app, /^Fill in name/) === null, 5000, "the old banner is gone")
            put(app, "Bearer token", "  secret-notion  ")
            press(app, "Test connection")
            waitForName(app, "Connected. 1 tool discovered.", 10000)
            grabImage(app).save(screenshotDir + "/mcp_connect_tested.png")
            // A trial adds nothing.
            verify(find(app, "Notion installed") === null, "a trial installs nothing")
            put(app, "Bearer token", "secret-notion")
            tryVerify(() => find(app, "Connected. 1 tool discovered.") === null, 5000, "a token edit clears the result")

            // An empty name: "Add & connect" does nothing.
            put(app, "Display name", "   ")
            press(app, "Add & connect")
            verify(find(app, "Server URL") !== null, "the dialog stays open without a name")
            put(app, "Display name", "Team Notion")
            press(app, "Add & connect")
            waitForName(app, "Team Notion connected \u2014 your agents can use it now.", 10000)
            tryVerify(() => find(app, "Server URL") === null, 5000, "the dialog closes")
            waitForName(app, "Notion installed")
            waitForName(app, "Add another Notion")
            compare(backend.mcpBearers().slice(-1)[0], "Bearer secret-notion")
            tryVerify(() => backend.mcpToken("notion") === "secret-notion", 5000, "the token is in the keyring")
            grabImage(app).save(screenshotDir + "/mcp_catalogue_installed.png")

            // Another Notion goes under a free id; the first keeps its token.
            press(app, "Add another Notion")
            put(app, "Server URL", url)
            press(app, "Add & connect")
            waitForName(app, "Notion connected \u2014 your agents can use it now.", 10000)
            compare(backend.mcpToken("notion"), "secret-notion")
            compare(backend.mcpToken("notion-2"), "")

            // The integrations screen counts them; the settings card lists both.
            App.go("/integrations")
            tryCompare(app.pageStack, "busy", false)
            waitForName(app, "Custom MCP servers: 2 / 2 connected")
            App.go("/settings")
            tryCompare(app.pageStack, "busy", false)
            waitForName(app, "Team Notion")
            waitForName(app, "Notion")
            verify(find(app, "Quick setup") === null, "no presets once servers exist")
        }

        function test_settings_card_adds_connects_tokens_and_removes() {
            const url = backend.startMcpServer(3)
            verify(backend.signUpAndIn())
            const app = openApp("/integrations")
            // No server: the MCP card shows no count.
            waitForName(app, "Custom MCP servers")
            verify(find(app, /^Custom MCP servers: /) === null, "no count without servers")

            App.go("/settings")
            tryCompare(app.pageStack, "busy", false)
            waitForName(app, "Quick setup")
            pressShown(app, "GitHub")
            waitForName(app, "GitHub MCP, token required")
            tryVerify(() => find(app, "Quick setup") === null, 5000, "the presets go once a server exists")

            // A server by hand: a name whose characters become an id, the token trimmed.
            pressShown(app, "Add MCP server")
            waitForName(app, "Add MCP Server")
            press(app, "Add & Connect")
            verify(find(app, "Server name") !== null, "blank fields keep the dialog open")
            put(app, "Server name", "Team Tools #2")
            put(app, "Server URL", url)
            put(app, "Bearer token (optional)", "  tok-1 ")
            grabImage(app).save(screenshotDir + "/mcp_settings_add_dialog.png")
            press(app, "Add & Connect")
            tryVerify(() => find(app, "Server name") === null, 5000, "the dialog closes")
            waitForName(app, "Team Tools #2")
            tryVerify(() => subtitleOf(app, "Team Tools #2") === "3 tools discovered", 10000, "the row shows the tools")
            compare(backend.mcpBearers().slice(-1)[0], "Bearer tok-1")
            tryVerify(() => backend.mcpToken("team_tools__2") === "tok-1", 5000, "the token is stored under the derived id")
            waitForName(app, "Disconnect Team Tools #2")
            reveal(find(app, "Team Tools #2"))
            grabImage(app).save(screenshotDir + "/mcp_settings_card.png")

            // The preset cannot connect (its address is a command): the row says why.
            pressShown(app, "Connect GitHub MCP")
            tryVerify(() => subtitleOf(app, "GitHub MCP, token required").startsWith("Connection"), 30000, "the error shows")

            // A new token: the server keeps its place, disconnected, and says so.
            pressShown(app, "Disconnect Team Tools #2")
            tryVerify(() => subtitleOf(app, "Team Tools #2") === "Not connected", 5000, "disconnected")
            pressShown(app, "Options for Team Tools #2")
            press(app, "Paste token")
            waitForName(app, "Paste token for Team Tools #2")
            compare(waitForName(app, "Bearer token").text, "tok-1")
            put(app, "Bearer token", "  tok-2  ")
            press(app, "Save token")
            waitForName(app, "Token saved for Team Tools #2.", 10000)
            tryVerify(() => backend.mcpToken("team_tools__2") === "tok-2", 5000, "the new token is stored")
            pressShown(app, "Connect Team Tools #2")
            tryVerify(() => backend.mcpBearers().slice(-1)[0] === "Bearer tok-2", 10000, "the next connection carries it")

            pressShown(app, "Options for GitHub MCP")
            press(app, "Remove")
            tryVerify(() => find(app, "GitHub MCP, token required") === null, 5000, "the row goes")
            pressShown(app, "Options for Team Tools #2")
            press(app, "Remove")
            waitForName(app, "Quick setup")
            tryVerify(() => backend.mcpToken("team_tools__2") === "", 5000, "its token goes with it")
            tryVerify(() => backend.auditEntries("mcp.remove").slice(-2).join("|")
                      === "mcp.remove GitHub MCP|mcp.remove Team Tools #2", 5000, "both removals are audited")
        }
    }
}
