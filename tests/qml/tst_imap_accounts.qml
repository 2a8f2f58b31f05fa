import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// The IMAP accounts screen in the real root view, reached from the
// integrations screen's card and driven by accessible names: the empty state,
// the editor's checks, adding, editing, removing, the way back, screenshots.
Item {
    id: root
    width: 1280
    height: 900

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        id: tc
        name: "ImapAccounts"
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
            if (item.contentItem) {
                const found = byName(item.contentItem, test)
                if (found)
                    return found
            }
            return null
        }
        function matcher(name) { return typeof name === "string" ? (n => n === name) : (n => name.test(n)) }
        function find(app, name) {
            // An open dialog first: the page below may hold controls of the same name.
            return byName(root.Overlay.overlay, matcher(name)) || byName(app, matcher(name))
        }
        function waitForName(app, name) {
            tryVerify(() => find(app, name) !== null, 5000, "no control named " + name)
            return find(app, name)
        }
        function waitUntilGone(app, name) {
            tryVerify(() => find(app, name) === null, 5000, "still shown: " + name)
        }
        function click(control) {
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
        function put(app, name, value) {
            const field = waitForName(app, name)
            field.forceActiveFocus()
            field.text = value
        }
        function fill(app, values) {
            for (const name in values)
                put(app, name, values[name])
        }

        function initTestCase() {
            verify(backend.available, "the local backend did not start")
        }
        function cleanup() {
            if (backend.signedIn())
                backend.signOut()
            backend.waitForBootstrap()
        }

        function test_add_edit_and_remove_an_account() {
            verify(backend.signUpAndIn())
            App.go("/integrations")
            const app = createTemporaryObject(appComponent, root)
            tryCompare(app.pageStack, "busy", false)
            press(app, "Manage accounts")
            waitForName(app, "Custom email accounts")
            tryCompare(app.pageStack, "busy", false)
            waitForName(app, "No custom email accounts yet")
            waitForName(app, "Tap \"Add account\" to wire one up. Your briefing will read from it on the next generation.")
            grabImage(app).save(screenshotDir + "/imap_accounts_empty.png")

            // An empty form is refused field by field; the password is required when adding.
            press(app, "Add account")
            waitForName(app, "Add IMAP account")
            compare(waitForName(app, "IMAP port").text, "993")
            compare(waitForName(app, "SMTP port").text, "465")
            press(app, "Save")
            for (const label of ["Display name", "Email address", "IMAP server", "Username", "Password"])
                waitForName(app, label + ": Required")
            verify(find(app, "IMAP port: Required") === null)

            // Turning SSL off leaves the port as typed.
            const ssl = waitForName(app, "Use SSL (port 993)")
            verify(ssl.checked)
            click(ssl)
            verify(!ssl.checked)
            compare(waitForName(app, "IMAP port").text, "993")
            click(ssl)

            fill(app, {
                "Display name": "  Work  ", "Email address": " alice@example.com ", "IMAP server": " imap.example.com ",
                "IMAP port": "abc", "Username": " alice ", "Password": " secret ",
                "SMTP server (optional)": "smtp.example.com"
            })
            grabImage(app).save(screenshotDir + "/imap_accounts_editor.png")
            press(app, "Save")
            waitUntilGone(app, "Add IMAP account")
            waitForName(app, "Work")
            waitForName(app, "alice@example.com \u00b7 imap.example.com:993")
            verify(find(app, "No custom email accounts yet") === null)
            grabImage(app).save(screenshotDir + "/imap_accounts_list.png")

            // Editing: the password may stay blank; clearing the SMTP server drops it.
            press(app, "Options for Work")
            press(app, "Edit Work")
            waitForName(app, "Edit account")
            compare(waitForName(app, "Display name").text, "Work")
            compare(waitForName(app, "SMTP server (optional)").text, "smtp.example.com")
            compare(waitForName(app, "New password (leave blank to keep)").text, "")
            fill(app, { "SMTP server (optional)": "", "IMAP port": "1993", "Display name": "Office" })
            press(app, "Save")
            waitUntilGone(app, "Edit account")
            waitForName(app, "alice@example.com \u00b7 imap.example.com:1993")
            press(app, "Options for Office")
            press(app, "Edit Office")
            compare(waitForName(app, "SMTP server (optional)").text, "")
            press(app, "Cancel")
            waitUntilGone(app, "Edit account")

            // Removing asks first; Cancel keeps the account.
            press(app, "Options for Office")
            press(app, "Remove Office")
            waitForName(app, "Remove account?")
            waitForName(app, "This stops your briefing from reading alice@example.com. Your inbox is not affected.")
            grabImage(app).save(screenshotDir + "/imap_accounts_remove.png")
            press(app, "Cancel")
            waitUntilGone(app, "Remove account?")
            waitForName(app, "Office")
            press(app, "Options for Office")
            press(app, "Remove Office")
            press(app, "Remove")
            waitForName(app, "No custom email accounts yet")

            // The back arrow goes to the integrations screen.
            press(app, "Back")
            waitForName(app, "Manage accounts")
            tryCompare(App.router, "location", "/integrations")
        }
    }
}
