import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        name: "CorvanellApp"
        when: windowShown

        function test_signed_out_root_view() {
            const app = createTemporaryObject(appComponent, root)
            verify(app)
            compare(app.title, "Corvanell AI")
            compare(Window.window.title, "Corvanell AI")
            compare(App.router.location, "/welcome")
            tryCompare(app.pageStack, "depth", 1)
            compare(app.pageStack.currentItem.Accessible.name, "Welcome")
            tryCompare(app.chrome, "currentPath", "/welcome")
            verify(!app.chrome.bottomBar.visible)

            App.go("/login?signup=true")
            tryCompare(app.pageStack, "busy", false)
            compare(app.pageStack.depth, 1)
            compare(app.pageStack.currentItem.signupMode, true)
            compare(app.pageStack.currentItem.Accessible.name, "Create your account")

            App.push("/reset-password")
            tryCompare(app.pageStack, "busy", false)
            compare(app.pageStack.depth, 2)
            verify(App.canPop())
            App.smartBack("/home")
            tryCompare(app.pageStack, "busy", false)
            compare(app.pageStack.depth, 1)
            compare(app.pageStack.currentItem.Accessible.name, "Create your account")

            App.go("/reset-password")   // screens navigate through the one router
            tryCompare(App.router, "location", "/reset-password")
            App.go("/agents/a1")   // signed out: back to the welcome screen
            tryCompare(app.pageStack, "busy", false)
            compare(App.router.location, "/welcome")
            compare(app.pageStack.currentItem.Accessible.name, "Welcome")
            tryCompare(findChild(app.pageStack.currentItem, "backdropImage"), "status", Image.Ready)
            waitForRendering(app)
            grabImage(app).save(screenshotDir + "/app_welcome.png")
        }

        function test_message_bar_shows_and_hides() {
            const app = createTemporaryObject(appComponent, root)
            const bar = findChild(app, "messageBar")
            bar.show("Your session has expired. Please sign in again.")
            tryCompare(bar, "fullyShown", true)
            // The panel is built with the first message, and drawn.
            const panel = findChild(bar, "messageBarPanel")
            verify(panel && panel.visible)
            compare(panel.opacity, 1)
            compare(panel.Accessible.name, "Your session has expired. Please sign in again.")
            grabImage(app).save(screenshotDir + "/app_message_bar.png")
            bar.displayMs = 20
            bar.show("Signed out.")
            tryCompare(bar, "showing", false)
        }
    }
}
