import QtQuick
import QtTest
import Corvanell

// The shared browser above every page, driven by accessible names: a page
// an agent opened while the browser was hidden is on screen once shown, and
// the screenshot is refused while hidden.
Item {
    id: root
    width: 1100
    height: 760

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        id: tc
        name: "BrowserOverlay"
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
            return null
        }
        function named(panel, name) {
            tryVerify(() => byName(panel, n => n === name) !== null, 10000, "no control named " + name)
            return byName(panel, n => n === name)
        }
        function shoot(item, name) {
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + name + ".png")
        }
        function openPanel() {
            App.go("/settings")
            const app = createTemporaryObject(appComponent, root)
            tryCompare(app.pageStack, "busy", false)
            const panel = findChild(app, "browserOverlay")
            verify(panel !== null)
            return panel
        }
        // Types into the address field and submits it, as the Return key does.
        function enterAddress(panel, text) {
            const field = named(panel, "Address")
            field.forceActiveFocus()
            field.text = text
            field.accepted()
        }

        function initTestCase() {
            verify(backend.available, "the local backend did not start")
        }
        function cleanup() {
            App.browserVisible = false
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
        }

        function test_an_agent_browses_while_the_panel_is_hidden() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const panel = openPanel()
            verify(!panel.visible)
            const url = backend.servePage("/agent", "<html><head><title>Agent page</title></head><body>Opened by an agent</body></html>")
            // The view is made on the agent's first call, hidden.
            compare(backend.agentNavigate(url), "")
            compare(backend.agentScreenshot(),
                    "Screenshot returned empty. The page may not be visible (webview offscreen or minimized).")
            compare(backend.agentNavigate("file:///etc/hostname"),
                    "Only http and https addresses can be opened: file:///etc/hostname")
            App.browserVisible = true
            compare(named(panel, "Address").text, url)
            named(panel, "Agent page")
            compare(backend.agentScreenshot(), "png")
            shoot(panel, "browser_overlay_agent_page")
        }
    }
}
