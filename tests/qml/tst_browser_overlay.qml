import QtQuick
import QtTest
import Corvanell.shared.qml
import Corvanell

// The shared browser above every page, driven by accessible names: a page
// an agent opened while the browser was hidden is on screen once shown, the
// screenshot is refused while hidden, the user's own address field opens
// what is typed (a bare host over https), and a user switch leaves nothing of
// the previous user's browsing (page, history, cookies).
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
        // Types into the address field, replacing what it holds, and presses
        // Return, as the user does.
        function enterAddress(panel, text) {
            const field = named(panel, "Address")
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
            compare(field.text, text)
            keyClick(Qt.Key_Return)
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

        // A start makes none of the panel's controls: they are made the
        // first time it shows, and kept when it hides again.
        function test_the_panel_is_made_when_it_first_shows() {
            const panel = openPanel()
            verify(!panel.visible)
            compare(findChild(panel, "browserAddress"), null)
            compare(findChild(panel, "browserClose"), null)
            App.browserVisible = true
            compare(named(panel, "Address").text, panel.startPage)
            named(panel, "Close browser")
            App.browserVisible = false
            verify(findChild(panel, "browserAddress") !== null)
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

        function test_the_address_field_opens_what_the_user_types() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const panel = openPanel()
            App.browserVisible = true
            tryVerify(() => panel.hasView, 20000, "the web view was not made")
            // The start page's load reports its address when it ends; typing
            // starts after that.
            tryVerify(() => panel.view.loadProgress === 100 && !panel.view.loading && !panel.loading, 20000)
            const url = backend.servePage("/typed", "<html><head><title>Typed page</title></head><body>Typed by hand</body></html>")
            // An address with its scheme opens unchanged.
            enterAddress(panel, url)
            named(panel, "Typed page")
            compare(named(panel, "Address").text, url)
            compare(panel.view.url.toString(), url)
            tryCompare(named(panel, "Reload"), "visible", true)
            // Blanks only: nothing happens.
            enterAddress(panel, "   ")
            compare(panel.view.url.toString(), url)
            verify(!panel.loading)
            named(panel, "Typed page")
            // A bare host is opened over https (nothing answers https here,
            // so the load fails and the field keeps the address tried).
            enterAddress(panel, "127.0.0.1:1/bare")
            compare(panel.view.url.toString(), "https://127.0.0.1:1/bare")
            tryCompare(panel, "loading", false, 20000)
            tryCompare(named(panel, "Address"), "text", "https://127.0.0.1:1/bare", 20000)
            named(panel, "Reload")
            shoot(panel, "browser_overlay_typed_address")
        }

        function test_the_next_user_starts_on_a_fresh_browser() {
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            const panel = openPanel()
            App.browserVisible = true
            tryVerify(() => panel.hasView, 20000, "the web view was not made")
            const login = backend.servePageSettingCookie("/login", "<html><head><title>Signed in</title></head><body>Welcome A</body></html>",
                                                          "session=user-a; Path=/; Max-Age=3600; HttpOnly")
            const account = backend.servePage("/account", "<html><head><title>Account</title></head><body>Account of A</body></html>")
            compare(backend.agentNavigate(login), "")
            compare(backend.agentNavigate(account), "")
            compare(backend.cookieSentFor("/account"), "session=user-a")
            tryCompare(panel.view, "canGoBack", true)
            named(panel, "Account")

            // Another user: the sign-out hides the browser and drops the view.
            backend.signOut()
            backend.waitForBootstrap()
            verify(!App.browserVisible)
            verify(!panel.hasView)
            verify(backend.signUpAndIn())
            backend.waitForBootstrap()
            App.browserVisible = true
            tryVerify(() => panel.hasView, 20000, "the web view was not made again")
            tryVerify(() => panel.view.loadProgress === 100 && !panel.view.loading && !panel.loading, 20000)
            compare(named(panel, "Address").text, panel.startPage)
            compare(panel.view.url.toString(), panel.startPage)
            verify(!panel.view.canGoBack)
            verify(byName(panel, n => n === "Account") === null)
            // The first user's session cookie is gone with the old view.
            compare(backend.agentNavigate(account), "")
            compare(backend.cookieSentFor("/account"), "")
            named(panel, "Account")
            shoot(panel, "browser_overlay_next_user")
        }
    }
}
