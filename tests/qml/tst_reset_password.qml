import QtQuick
import QtTest
import Corvanell.shared.qml
import Corvanell.features.auth

// TestCase itself is invisible; screens live in this visible host.
Item {
    id: host
    width: 1400
    height: 1000

    TestCase {
        id: tc
        name: "ResetPasswordScreen"
        width: 1400
        height: 1000
        when: windowShown

        Component { id: reset; ResetPasswordScreen {} }

        function make() { return createTemporaryObject(reset, host, { width: 900, height: 720 }) }

        function cleanup() { Theme.mode = 0 }

        function test_check_order_data() {
            return [
                { tag: "empty", pw: "", confirm: "x", error: "Pick a new password." },
                { tag: "five chars", pw: "abcde", confirm: "abcde", error: "Password must be at least 6 characters." },
                { tag: "trailing space", pw: "secret1 ", confirm: "secret1", error: "Passwords don't match." },
            ]
        }
        function test_check_order(data) {
            var s = make()
            findChild(s, "newPasswordField").text = data.pw
            findChild(s, "confirmPasswordField").text = data.confirm
            mouseClick(findChild(s, "saveButton"))
            compare(findChild(s, "errorLine").text, data.error)
            compare(s.model.saving, false)
        }

        function test_done_in_confirmation_saves() {
            var s = make()
            findChild(s, "newPasswordField").text = "abcdef"
            var c = findChild(s, "confirmPasswordField")
            c.text = "abcdeg"
            c.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(findChild(s, "errorLine").text, "Passwords don't match.")
        }

        function test_six_chars_reach_backend() {
            var s = make()
            findChild(s, "newPasswordField").text = "abcdef"
            findChild(s, "confirmPasswordField").text = "abcdef"
            mouseClick(findChild(s, "saveButton"))
            tryCompare(s.model, "saving", false)
            // The backend's own words, not a local check.
            var text = findChild(s, "errorLine").text
            verify(text.length > 0)
            verify(["Pick a new password.", "Password must be at least 6 characters.", "Passwords don't match."].indexOf(text) < 0)
        }

        function test_cancel_signs_out_to_login() {
            var s = make()
            App.go("/reset-password")
            mouseClick(findChild(s, "cancelButton"))
            tryCompare(App.router, "location", "/login")
        }

        // The pictures show the check's words under the fields, in the light
        // theme and then redrawn in the dark one.
        function test_screenshots() {
            Theme.mode = 1
            var s = make()
            findChild(s, "newPasswordField").text = "abc"
            mouseClick(findChild(s, "saveButton"))
            const error = findChild(s, "errorLine")
            compare(error.text, "Password must be at least 6 characters.")
            verify(error.visible)
            waitForRendering(s)
            const light = grabImage(s)
            light.save(screenshotDir + "/reset-light.png")
            Theme.mode = 2
            waitForRendering(s)
            const dark = grabImage(s)
            dark.save(screenshotDir + "/reset-dark.png")
            verify(!dark.equals(light))
            compare(error.text, "Password must be at least 6 characters.")
        }
    }
}
