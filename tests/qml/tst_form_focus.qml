import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// In the real root view, the first field of each form has the keyboard as
// the form opens, so the first keystrokes land in it: the e-mail field of
// sign-up and sign-in, the name of the first-run wizard, the API key after
// "Use this", an agent's set-up answer and the chat composer.
Item {
    id: root
    width: 1100
    height: 760

    Component {
        id: appComponent
        CorvanellApp {}
    }

    Component {
        id: buttonsComponent
        Row {
            spacing: 12
            property alias first: first
            property alias second: second
            AppButton { id: first; label: "First"; callback: function() {} }
            AppButton { id: second; label: "Second"; variant: "text"; callback: function() {} }
        }
    }

    TestCase {
        name: "FormFocus"
        when: windowShown

        // The visible item whose accessible name is `name`, searched depth first.
        function byName(item, name) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = byName(kids[i], name)
                if (found)
                    return found
            }
            if (item.contentItem) {
                const found = byName(item.contentItem, name)
                if (found)
                    return found
            }
            return null
        }
        function find(app, name) {
            return byName(app, name) || byName(root.Overlay.overlay, name)
        }
        function waitForName(app, name) {
            tryVerify(() => find(app, name) !== null, 5000, "no control named " + name)
            return find(app, name)
        }
        function press(app, name) {
            mouseClick(waitForName(app, name))
        }
        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
        }
        // The field named `name` has the keyboard, and a keystroke lands in it.
        function typesInto(app, name, property) {
            const field = waitForName(app, name)
            tryVerify(() => field.activeFocus, 3000, name + " has no focus")
            const before = field[property || "text"]
            keyClick(Qt.Key_K)
            compare(field[property || "text"], before + "k")
            return field
        }

        function cleanupTestCase() {
            if (backend.signedIn())
                backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        // Tab shows where the keyboard is: a ring on the focused button
        // alone, whatever its look; a click gives no ring.
        function test_0_buttons_show_the_keyboard_focus() {
            const row = createTemporaryObject(buttonsComponent, root)
            const ring = button => findChild(button, "focusRing")
            verify(!ring(row.first).visible && !ring(row.second).visible)
            mouseClick(row.first)
            verify(!ring(row.first).visible, "a click shows the ring")
            verify(row.first.activeFocus)
            keyClick(Qt.Key_Tab)
            tryVerify(() => row.second.activeFocus, 3000, "Tab did not move to the next button")
            verify(ring(row.second).visible && !ring(row.first).visible, "the text button has no ring")
            keyClick(Qt.Key_Backtab)
            tryVerify(() => row.first.activeFocus, 3000, "Shift+Tab did not move back")
            verify(ring(row.first).visible && !ring(row.second).visible, "the filled button has no ring")
        }

        function test_1_sign_up_and_sign_in() {
            verify(backend.available, "the local backend did not start")
            if (backend.signedIn())
                backend.signOut()
            App.go("/welcome")   // other test files share the router
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            press(app, "Get started")
            tryCompare(App.router, "path", "/login")
            waitForName(app, "Create your account")
            typesInto(app, "Email")
            settle(app)
            verify(waitForName(app, "Email").activeFocus)

            press(app, "\u2190 Back")
            tryCompare(App.router, "location", "/welcome")
            settle(app)
            press(app, "Sign in")
            tryCompare(App.router, "location", "/login")
            waitForName(app, "Welcome back")
            typesInto(app, "Email")
            settle(app)
            verify(waitForName(app, "Email").activeFocus)
        }

        function test_2_wizard_set_up_and_chat() {
            verify(backend.signUpAndIn())
            verify(chatFixture.prepare())
            chatFixture.forgetOnboarding()
            for (const id of ["anthropic", "openai", "openrouter"])
                verify(backend.setProviderKey(id, ""))
            backend.prepareAgents()
            const fresh = backend.addAgent("New Agent", "", "idle", false)
            const nova = backend.addAgent("Nova", "Researcher", "active", true)
            App.go("/onboarding")
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            press(app, "Get Started")
            typesInto(app, "Enter your name")
            press(app, "Next")
            waitForName(app, "Bring your AI brain")
            press(app, "Use Anthropic (Claude)")
            typesInto(app, "Paste API key")

            App.go("/agents/" + fresh + "/onboard")
            typesInto(app, "Type your response...")
            settle(app)
            verify(waitForName(app, "Type your response...").activeFocus)

            App.go("/chat/" + nova)
            typesInto(app, "Type a message...")
            settle(app)
            verify(waitForName(app, "Type a message...").activeFocus)
        }
    }
}
