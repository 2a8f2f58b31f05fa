import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// A user who forgot the password asks for a reset e-mail on the sign-in
// screen and opens the printed link: the reset screen is the first screen
// after the link, and saving a new password goes home. Driven by accessible
// names against the local backend.
Item {
    id: root
    width: 1280
    height: 800

    property bool watching: false
    property var locations: []
    property var screens: []
    property Item stack: null
    Connections {
        target: App.router
        enabled: root.watching
        function onLocationChanged() { root.locations = root.locations.concat([App.router.location]) }
    }
    Connections {
        target: root.stack
        enabled: root.watching
        function onCurrentItemChanged() {
            if (root.stack.currentItem)
                root.screens = root.screens.concat([root.stack.currentItem.Accessible.name])
        }
    }

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        name: "RecoveryFlow"
        when: windowShown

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

        function waitForName(app, name) {
            tryVerify(() => byName(app, name) !== null, 5000, "no control named " + name)
            return byName(app, name)
        }

        function fill(app, name, value) {
            const field = waitForName(app, name)
            field.forceActiveFocus()
            field.text = value
        }

        function press(app, name) {
            mouseClick(waitForName(app, name))
        }

        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
        }

        function test_recovery_link_opens_the_reset_screen_first() {
            verify(backend.available, "the local backend did not start")
            if (backend.signedIn())
                backend.signOut()
            const app = createTemporaryObject(appComponent, root)
            const email = "recover" + Date.now() + "@example.com"
            verify(backend.signUp(email, "old secret"))

            compare(App.router.location, "/welcome")
            settle(app)
            press(app, "Sign in")
            tryCompare(App.router, "path", "/login")
            settle(app)
            fill(app, "Email", email)
            press(app, "Forgot password?")
            waitForName(app, "Reset link sent to " + email + " \u2014 check your inbox (including spam).")
            const link = backend.waitForLink("recovery")
            verify(link.startsWith("corvanell://auth-callback?token_hash="), link)

            // Every location and every screen from the link on, in order.
            root.stack = app.pageStack
            root.locations = []
            root.screens = []
            root.watching = true
            backend.openLink(link)
            waitForName(app, "Reset link verified \u2014 set a new password.")
            tryCompare(App.router, "location", "/reset-password")
            settle(app)
            waitForName(app, "Set a new password")
            compare(root.locations, ["/reset-password"])
            compare(root.screens, ["Set a new password"])
            grabImage(app).save(screenshotDir + "/recovery_reset_screen.png")

            // Nothing else opens while recovering.
            App.go("/home")
            compare(App.router.location, "/reset-password")
            settle(app)

            fill(app, "New password", "new secret")
            fill(app, "Confirm new password", "new secret")
            press(app, "Save and sign in")
            tryCompare(App.router, "location", "/home", 5000)
            verify(backend.signedIn())
            root.watching = false
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }
    }
}
