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
            verifyTextsInside(item)
        }

        // The texts shown (visible, with something to say) lie inside the
        // screen: at this size nothing is cut off at an edge.
        function verifyTextsInside(screen) {
            const outside = []
            const visit = (item) => {
                if (!item.visible) return
                if (item.text !== undefined && item.font !== undefined && item.contentWidth !== undefined
                        && String(item.text).trim().length > 0 && item.width > 0) {
                    const p = item.mapToItem(screen, 0, 0)
                    if (p.x < -0.5 || p.y < -0.5 || p.x + item.width > screen.width + 0.5
                            || p.y + item.height > screen.height + 0.5)
                        outside.push(item.text + " at " + Math.round(p.x) + "," + Math.round(p.y))
                }
                for (let i = 0; i < item.children.length; ++i) visit(item.children[i])
            }
            visit(screen)
            compare(outside, [])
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

        // The rectangle of `item` in the screen's coordinates.
        function box(item, s) {
            const p = item.mapToItem(s, 0, 0)
            return Qt.rect(p.x, p.y, item.width, item.height)
        }
        function overlap(a, b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
        }

        // A new account flips the screen to sign-in: "Forgot password?" and
        // "New here? Create account" side by side, or one under the other
        // where the card is too narrow, never over each other.
        function test_sign_up_flips_to_sign_in_without_overlap_data() {
            return [
                { tag: "desktop", width: 1280 },
                { tag: "tablet", width: 820 },
                { tag: "mobile", width: 390 },
                { tag: "narrow", width: 360 },
            ]
        }
        function test_sign_up_flips_to_sign_in_without_overlap(data) {
            const s = make(true, data.width, 860)
            findChild(s, "emailField").text = "flip" + Date.now() + data.tag + "@example.com"
            findChild(s, "passwordField").text = "secret12"
            mouseClick(findChild(s, "submitButton"))
            tryCompare(s.model, "signupMode", false, 10000)
            compare(findChild(s, "infoLine").text, "Account created. Check your email to confirm, then sign in.")
            const forgot = findChild(s, "forgotButton")
            const mode = findChild(s, "modeButton")
            const row = findChild(s, "linkRow")
            waitForItemPolished(s)
            verify(forgot.visible && mode.visible)
            compare(mode.label, "New here? Create account")
            const a = box(forgot, s), b = box(mode, s), r = box(row, s)
            verify(!overlap(a, b), JSON.stringify([a, b]))
            for (const c of [a, b])
                verify(c.x >= r.x - 0.5 && c.x + c.width <= r.x + r.width + 0.5 && c.y + c.height <= r.y + r.height + 0.5,
                       JSON.stringify([c, r]))
            // The forgot link at the left, the mode link at the right.
            compare(a.x, r.x)
            compare(b.x + b.width, r.x + r.width)
            // Nothing after the row runs into it.
            verify(box(findChild(s, "socialRow"), s).y >= r.y + r.height)
            if (data.tag === "narrow" || data.tag === "desktop")
                shot(s, "login-after-sign-up-" + data.tag + ".png")
        }

        // The e-mail field has the keyboard as the form opens: the first
        // keystrokes land there, in either mode.
        function test_email_field_has_the_focus_data() {
            return [ { tag: "sign-up", signup: true }, { tag: "sign-in", signup: false } ]
        }
        function test_email_field_has_the_focus(data) {
            const s = make(data.signup)
            const email = findChild(s, "emailField")
            tryVerify(() => email.input.activeFocus, 3000, "the e-mail field has no focus")
            keyClick(Qt.Key_A)
            compare(email.text, "a")
            compare(findChild(s, "passwordField").text, "")
        }

        function test_back_goes_to_welcome() {
            var s = make(false)
            App.go("/login")
            mouseClick(findChild(s, "backButton"))
            compare(App.router.location, "/welcome")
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
