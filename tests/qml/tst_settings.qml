import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// The settings screens in the real root view, driven by accessible names: the
// key cards against the real keyring and a scripted model server, sign-out
// and the next user, the password rules, the placeholders, the theme, and
// screenshots light and dark, wide and narrow.
Item {
    id: root
    width: 1280
    height: 900

    Component {
        id: appComponent
        CorvanellApp {}
    }
    // The app in a frame of its own size (the narrow screenshots).
    Component {
        id: framedApp
        Item {
            id: frame
            readonly property alias app: inner
            CorvanellApp { id: inner }
        }
    }

    TestCase {
        id: tc
        name: "Settings"
        when: windowShown

        readonly property string oldKey: "sk-ant-api03-old-0000000000-aaaa"
        readonly property string newKey: "sk-ant-api03-new-1111111111-bbbb"

        // Items hidden from assistive tools (a field's label text) are skipped.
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
            return byName(app, matcher(name)) || byName(root.Overlay.overlay, matcher(name))
        }
        function waitForName(app, name, timeout) {
            tryVerify(() => find(app, name) !== null, timeout || 5000, "no control named " + name)
            return find(app, name)
        }
        function waitForNameIn(scope, name, timeout) {
            tryVerify(() => byName(scope, matcher(name)) !== null, timeout || 5000, "no control named " + name)
            return byName(scope, matcher(name))
        }
        // The scrolling list that holds `item`, if any.
        function scrollerOf(item) {
            for (let p = item.parent; p; p = p.parent)
                if (p.objectName === "settingsScroller")
                    return p
            return null
        }
        // Scrolls the settings list so that `item` is in view.
        function reveal(item) {
            const scroller = scrollerOf(item)
            if (!scroller)
                return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            const visible = top >= scroller.contentY && top + item.height <= scroller.contentY + scroller.height
            if (!visible)
                scroller.contentY = Math.max(0, Math.min(top - 80, scroller.contentHeight - scroller.height))
        }
        function click(control) {
            reveal(control)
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
        function pressIn(scope, name) { click(waitForNameIn(scope, name)) }
        function fill(app, name, value) { put(waitForName(app, name), value) }
        function fillIn(scope, name, value) { put(waitForNameIn(scope, name), value) }
        function put(field, value) {
            reveal(field)
            field.forceActiveFocus()
            field.text = value
        }
        // An open dialog, by its name.
        function dialog(name) { return waitForNameIn(root.Overlay.overlay, name) }
        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
        }
        function openApp(location) {
            App.go(location)
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            return app
        }
        // The message bar shows `text`.
        function expectMessage(app, text) {
            waitForName(app, text, 10000)
        }

        function initTestCase() {
            verify(backend.available, "the local backend did not start")
            verify(chatFixture.prepare())
        }
        function init() {
            chatFixture.forgetOnboarding()
            Theme.mode = 0
        }
        function cleanup() {
            Theme.mode = 0
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
            chatFixture.forgetOnboarding()
        }

        function test_a_key_changed_on_the_card_is_the_key_the_next_request_carries() {
            verify(backend.signUpAndIn())
            backend.prepareAgents()
            const agentId = backend.addAgent("Nova", "", "active", true)
            verify(backend.setProviderKey("openai", ""))
            verify(backend.setProviderKey("openrouter", ""))
            verify(chatFixture.setAnthropicKey(oldKey))

            // A first turn with the key of the wizard.
            const app = openApp("/chat/" + agentId)
            chatFixture.scriptText("Hello with the first key.")
            fill(app, "Type a message...", "First")
            press(app, "Send")
            waitForName(app, /: Hello with the first key\.$/, 15000)
            compare(chatFixture.lastAgentTurnKey(), oldKey)

            // Settings, from the rail's row, at the end of the rail's list.
            findChild(findChild(app.chrome, "railDrawer"), "rows").positionViewAtEnd()
            press(app, "Settings")
            tryCompare(App.router, "location", "/settings")
            settle(app)
            const card = waitForName(app, "Anthropic (Claude)")
            waitForNameIn(card, "Anthropic (Claude) \u2014 connected")
            pressIn(card, "Remove key")
            expectMessage(app, "Anthropic (Claude) key removed.")
            tryVerify(() => backend.providerKey("anthropic") === "", 5000)
            // The field hides what is typed; the eye shows it.
            const field = waitForNameIn(card, "Anthropic (Claude) API key")
            compare(field.echoMode, TextInput.Password)
            pressIn(card, "Show Anthropic (Claude) API key")
            compare(field.echoMode, TextInput.Normal)
            fill(app, "Anthropic (Claude) API key", "  " + newKey + "  ")
            pressIn(card, "Save key")
            expectMessage(app, "Anthropic (Claude) key saved.")
            waitForNameIn(card, "Anthropic (Claude) \u2014 connected")
            waitForNameIn(card, "Anthropic (Claude) key sk-ant-api\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022bbbb")
            compare(chatFixture.keyKeptOnlyInKeyring("anthropic", newKey), "")
            grabImage(app).save(screenshotDir + "/settings_key_saved.png")

            // The next turn carries the new key.
            App.go("/chat/" + agentId)
            settle(app)
            chatFixture.scriptText("Hello with the second key.")
            fill(app, "Type a message...", "Second")
            press(app, "Send")
            waitForName(app, /: Hello with the second key\.$/, 15000)
            compare(chatFixture.lastAgentTurnKey(), newKey)
        }

        function test_sign_out_lands_on_welcome_and_the_next_user_starts_clean() {
            verify(backend.signUpAndIn())
            verify(backend.setProviderKey("openai", "sk-proj-first-user-000000000001"))
            const app = openApp("/settings")
            waitForName(app, "OpenAI (GPT direct) \u2014 connected")
            press(app, "Sign Out")
            tryCompare(App.router, "location", "/welcome", 5000)
            expectMessage(app, "Signed out.")
            verify(!backend.signedIn())
            verify(backend.waitForBootstrap())
            compare(backend.providerKey("openai"), "")

            // Another account on the same device.
            verify(backend.signUpAndIn())
            App.go("/settings")
            settle(app)
            const card = waitForName(app, "OpenAI (GPT direct)")
            waitForNameIn(card, "OpenAI (GPT direct) API key")
            verify(byName(app, matcher("Remove key")) === null, "a key of the previous user shows")
            verify(byName(app, matcher(/connected$/)) === null)
        }

        function test_password_rules_and_placeholders() {
            verify(backend.signUpAndIn())
            const app = openApp("/settings")
            const cases = [
                { first: "horse battery", second: "horse battery ", message: "Passwords don't match." },
                { first: "", second: "", message: "Password must be at least 6 characters." },
                { first: "horse battery", second: "horse battery", message: "Password updated." },
            ]
            for (const c of cases) {
                press(app, "Change Password")
                const d = dialog("Change password")
                fillIn(d, "New password", c.first)
                fillIn(d, "Confirm new password", c.second)
                pressIn(d, "Update")
                expectMessage(app, c.message)
            }
            // Cancel answers nothing.
            press(app, "Change Password")
            const cancelled = dialog("Change password")
            fillIn(cancelled, "New password", "zzzzzzzz")
            pressIn(cancelled, "Cancel")
            tryVerify(() => find(app, "Change password") === null)

            // The display name dialog stores nothing.
            const row = waitForName(app, "Display name")
            const shown = row.Accessible.description
            click(row)
            const edit = dialog("Edit display name")
            compare(waitForNameIn(edit, "Display name").text, shown)
            fillIn(edit, "Display name", "Someone Else")
            pressIn(edit, "Save")
            expectMessage(app, "Profile edits require a real backend (Tier 4 placeholder).")
            compare(waitForName(app, "Display name").Accessible.description, shown)

            press(app, "Multi-factor authentication")
            expectMessage(app, "MFA setup is a Tier 4 placeholder.")
            press(app, "Switch workspace")
            expectMessage(app, "Multi-workspace support is deferred to a future tier.")
            waitForName(app, /^No OAuth credentials configured\./)
            waitForName(app, "Browse catalogue")
            waitForName(app, "Wake phrase mode")
            compare(waitForName(app, "Integrations").Accessible.description, "0 connected")
            waitForName(app, "Role: Owner")
            waitForName(app, "Open admin console")

            // Opened directly, the back arrow goes home.
            press(app, "Back")
            tryCompare(App.router, "location", "/home")
        }

        function test_theme_choice_applies_to_the_whole_app() {
            verify(backend.signUpAndIn())
            const app = openApp("/settings")
            const choice = findChild(app, "themeChoice")
            verify(choice)
            compare(choice.Accessible.name, "Theme")
            compare(choice.currentIndex, 0)
            compare(choice.model, ["System", "Light", "Dark"])
            reveal(choice)
            choice.forceActiveFocus()
            keyClick(Qt.Key_Down)
            tryCompare(Theme, "mode", 1)
            verify(!Theme.dark && !app.dark)
            // Text already on screen follows the mode: a card's title is
            // dark on the light page and light on the dark one.
            const heading = findChild(waitForName(app, "Anthropic (Claude)"), "keyCardTitle")
            verify(heading)
            verify(heading.color.hslLightness < 0.4, "title " + heading.color + " on the light page")
            keyClick(Qt.Key_Down)
            tryCompare(Theme, "mode", 2)
            verify(Theme.dark)
            verify(app.dark)
            verify(heading.color.hslLightness > 0.6, "title " + heading.color + " on the dark page")
            compare(choice.currentIndex, 2)
            grabImage(app).save(screenshotDir + "/settings_theme_dark.png")
        }

        function test_shortcuts_screen() {
            verify(backend.signUpAndIn())
            const app = openApp("/settings")
            press(app, "Shortcuts")
            tryCompare(App.router, "location", "/settings/shortcuts")
            settle(app)
            const screen = waitForName(app, "Shortcuts")
            const deleteId = "canvas.delete_connection.modifier"
            verify(waitForName(app, "Delete connection: Alt").Accessible.checked)
            verify(waitForName(app, "Multi-select on hierarchy canvas: Ctrl").Accessible.checked)

            press(app, "Delete connection: Shift")
            tryVerify(() => find(app, "Delete connection: Shift").Accessible.checked)
            verify(!find(app, "Delete connection: Alt").Accessible.checked)
            // Read at the moment of the click.
            keyPress(Qt.Key_Shift, Qt.ShiftModifier)
            verify(screen.model.shortcutAppliesNow(deleteId))
            keyRelease(Qt.Key_Shift, Qt.NoModifier)
            verify(!screen.model.shortcutAppliesNow(deleteId))

            // "None" turns it off whatever is held.
            const shift = find(app, "Delete connection: Shift")
            press(app, "Delete connection: None")
            // The same controls, now showing the new choice.
            verify(find(app, "Delete connection: Shift") === shift)
            tryVerify(() => screen.model.modifierFor(deleteId) === 0)
            keyPress(Qt.Key_Alt, Qt.AltModifier)
            verify(!screen.model.shortcutAppliesNow(deleteId))
            keyRelease(Qt.Key_Alt, Qt.NoModifier)

            // Ctrl counts the Meta key too.
            keyPress(Qt.Key_Meta, Qt.MetaModifier)
            verify(screen.model.shortcutAppliesNow("hierarchy_canvas.multi_select.modifier"))
            keyRelease(Qt.Key_Meta, Qt.NoModifier)
            grabImage(app).save(screenshotDir + "/settings_shortcuts.png")

            press(app, "Reset all shortcuts to defaults")
            waitForName(app, "Reset all shortcuts?")
            press(app, "Reset")
            expectMessage(app, "Shortcuts reset to defaults.")
            tryVerify(() => find(app, "Delete connection: Alt").Accessible.checked)

            press(app, "Back")
            tryCompare(App.router, "location", "/settings")
        }

        function test_screenshots_data() {
            return [
                { tag: "wide light", width: 1280, height: 900, mode: 1 },
                { tag: "wide dark", width: 1280, height: 900, mode: 2 },
                { tag: "narrow light", width: 420, height: 860, mode: 1 },
                { tag: "narrow dark", width: 420, height: 860, mode: 2 },
            ]
        }
        function test_screenshots(data) {
            verify(backend.signUpAndIn())
            verify(backend.setProviderKey("openrouter", "sk-or-v1-screenshot-000000000000cafe"))
            Theme.mode = data.mode
            App.go("/settings")
            const frame = createTemporaryObject(framedApp, root, { width: data.width, height: data.height })
            settle(frame.app)
            const scroller = findChild(frame.app, "settingsScroller")
            verify(scroller)
            waitForName(frame.app, "Role: Owner")
            const name = "settings_" + data.tag.replace(" ", "_")
            const stops = [0, 0.3, 0.55, 0.8, 1]
            for (let i = 0; i < stops.length; ++i) {
                scroller.contentY = Math.round(stops[i] * Math.max(0, scroller.contentHeight - scroller.height))
                grabImage(frame).save(screenshotDir + "/" + name + "_" + i + ".png")
            }
        }
    }
}
