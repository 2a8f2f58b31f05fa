import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// A new user signs up, follows the confirmation link, signs out and signs in
// again, then passes the first-run wizard and creates a first agent, against
// the local backend, driving the root view by accessible names only (as a
// screen reader or UI automation would).
Item {
    id: root
    width: 1280
    height: 800

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        name: "SignUpFlow"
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

        // Sheets and dialogs live in the window's overlay, beside the app.
        function find(app, name) {
            return byName(app, name) || byName(root.Overlay.overlay, name)
        }

        function waitForName(app, name) {
            tryVerify(() => find(app, name) !== null, 5000, "no control named " + name)
            return find(app, name)
        }

        function fill(app, name, value) {
            const field = waitForName(app, name)
            field.forceActiveFocus()
            field.text = value
        }

        function press(app, name) {
            const control = waitForName(app, name)
            mouseClick(control)
        }

        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
        }

        function test_sign_up_confirm_sign_out_sign_in() {
            verify(backend.available, "the local backend did not start")
            App.go("/welcome")   // other test files share the router
            const app = createTemporaryObject(appComponent, root)
            const email = "flow" + Date.now() + "@example.com"

            compare(App.router.location, "/welcome")
            settle(app)
            press(app, "Get started")
            tryCompare(App.router, "path", "/login")
            settle(app)
            waitForName(app, "Create your account")

            fill(app, "Email", email)
            fill(app, "Password", "correct horse")
            press(app, "Create account")
            // Sign-up asks the user to confirm and switches to sign-in mode.
            waitForName(app, "Welcome back")
            waitForName(app, "Account created. Check your email to confirm, then sign in.")
            grabImage(app).save(screenshotDir + "/flow_after_sign_up.png")
            verify(!backend.signedIn())

            // The confirmation link signs the user in; the router moves on.
            const link = backend.waitForLink("signup")
            verify(link.startsWith("corvanell://auth-callback?token_hash="), link)
            backend.openLink(link)
            tryVerify(() => backend.signedIn(), 5000)
            App.go("/login")
            tryCompare(App.router, "location", "/onboarding")

            // Signing out lands on the welcome screen at once.
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
            settle(app)

            press(app, "Sign in")
            tryCompare(App.router, "path", "/login")
            settle(app)
            waitForName(app, "Welcome back")
            fill(app, "Email", email)
            fill(app, "Password", "wrong password")
            press(app, "Sign in")
            waitForName(app, "Wrong email or password. Try again or use \"Forgot password?\" below.")
            verify(!backend.signedIn())

            fill(app, "Password", "correct horse")
            press(app, "Sign in")
            tryCompare(App.router, "location", "/onboarding", 5000)
            settle(app)
            grabImage(app).save(screenshotDir + "/flow_signed_in.png")

            // The first-run wizard: welcome, a name, no key for now, a first agent.
            press(app, "Get Started")
            fill(app, "Enter your name", "Ada")
            press(app, "Next")
            waitForName(app, "Bring your AI brain")
            grabImage(app).save(screenshotDir + "/flow_wizard_provider.png")
            press(app, "Skip for now")
            waitForName(app, "Hi Ada!")
            grabImage(app).save(screenshotDir + "/flow_wizard_first_agent.png")
            press(app, "Create My First Agent")
            waitForName(app, "Pick a role for your agent")
            grabImage(app).save(screenshotDir + "/flow_role_picker.png")
            press(app, "Personal assistant")
            // Nothing is granted yet: the role asks once for what it needs.
            waitForName(app, "Personal assistant needs permissions")
            grabImage(app).save(screenshotDir + "/flow_role_permissions.png")
            press(app, "Grant these")
            tryVerify(() => /^\/agents\/[^/]+\/onboard$/.test(App.router.location), 5000, App.router.location)
            settle(app)
            grabImage(app).save(screenshotDir + "/flow_agent_onboarding.png")

            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
            verify(!backend.signedIn())
        }
    }
}
