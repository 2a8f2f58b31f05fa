import QtQuick
import QtTest
import Corvanell

// TestCase itself is invisible; screens live in this visible host.
Item {
    id: host
    width: 1400
    height: 1000

    TestCase {
        id: tc
        name: "LoginScreen"
        width: 1400
        height: 1000
        when: windowShown

        Component { id: login; LoginScreen {} }

        function make(signup, w, h) {
            return createTemporaryObject(login, host, { signupMode: signup, width: w || 1280, height: h || 860 })
        }
        function shot(item, file) {
            tryCompare(findChild(item, "backdropImage"), "status", Image.Ready)
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + file)
        }

        function test_modes() {
            var s = make(true)
            compare(findChild(s, "title").text, "Create your account")
            compare(findChild(s, "subtitle").text, "Start building your AI team in under a minute.")
            compare(findChild(s, "submitButton").label, "Create account")
            compare(findChild(s, "forgotButton").visible, false)
            compare(findChild(s, "modeButton").label, "Have an account? Sign in")
            var t = make(false)
            compare(findChild(t, "title").text, "Welcome back")
            compare(findChild(t, "subtitle").text, "Sign in to continue with your corvanell.")
            compare(findChild(t, "submitButton").label, "Sign in")
            compare(findChild(t, "forgotButton").visible, true)
            compare(findChild(t, "modeButton").label, "New here? Create account")
        }

        function test_validation_lines_data() {
            return [
                { tag: "both empty", email: "", password: "" },
                { tag: "spaces email", email: "   ", password: "secret1" },
                { tag: "no password", email: "ada@example.com", password: "" },
            ]
        }
        function test_validation_lines(data) {
            var s = make(false)
            findChild(s, "emailField").text = data.email
            findChild(s, "passwordField").text = data.password
            mouseClick(findChild(s, "submitButton"))
            var line = findChild(s, "errorLine")
            compare(line.text, "Email and password are required.")
            verify(line.visible)
            compare(s.model.busy, false)
        }

        function test_forgot_needs_email() {
            var s = make(false)
            mouseClick(findChild(s, "forgotButton"))
            compare(findChild(s, "errorLine").text, "Enter your email above first, then tap \"Forgot password?\"")
        }

        function test_mode_link_clears_lines_keeps_fields() {
            var s = make(false)
            findChild(s, "emailField").text = "ada@example.com"
            mouseClick(findChild(s, "submitButton"))
            verify(findChild(s, "errorLine").visible)
            mouseClick(findChild(s, "modeButton"))
            compare(s.model.signupMode, true)
            compare(findChild(s, "errorLine").visible, false)
            compare(findChild(s, "emailField").text, "ada@example.com")
            compare(findChild(s, "title").text, "Create your account")
        }

        function test_backend_failure_shows_line() {
            var s = make(false)
            findChild(s, "emailField").text = "ada@example.com"
            findChild(s, "passwordField").text = "secret12"
            mouseClick(findChild(s, "submitButton"))
            tryCompare(s.model, "busy", false)
            verify(findChild(s, "errorLine").text.length > 0)
            compare(findChild(s, "passwordField").text, "secret12")
        }

        function test_password_eye_and_return_submits() {
            var s = make(false)
            var pw = findChild(s, "passwordField")
            compare(pw.input.echoMode, TextInput.Password)
            s.model.showPassword = true
            compare(pw.input.echoMode, TextInput.Normal)
            pw.input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(findChild(s, "errorLine").text, "Email and password are required.")
        }

        function test_back_goes_to_welcome() {
            var s = make(false)
            mouseClick(findChild(s, "backButton"))
            compare(Nav.lastLocation, "/welcome")
            compare(Nav.lastAction, "go")
        }

        function test_screenshots() {
            var a = make(false, 1280, 860)
            findChild(a, "emailField").text = "ada@example.com"
            mouseClick(findChild(a, "submitButton"))
            tryCompare(a.model, "busy", false)
            shot(a, "login-signin-desktop.png")
            shot(make(true, 820, 1000), "login-signup-tablet.png")
            var m = make(false, 390, 844)
            shot(m, "login-signin-mobile.png")
        }
    }
}
