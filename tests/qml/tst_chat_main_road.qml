import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// The main road, in the real root view and by accessible names only: a new
// user signs up, passes the first-run wizard with an Anthropic key, makes a
// first agent from a role, answers its set-up questions, starts chatting and
// gets a reply from a scripted model server; then a second app built from
// the same stores shows the conversation.
Item {
    id: root
    width: 1280
    height: 800

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        name: "ChatMainRoad"
        when: windowShown

        function byName(item, test) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && test(item.Accessible.name))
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
        function find(app, name) {
            const test = typeof name === "string" ? (n => n === name) : (n => name.test(n))
            return byName(app, test) || byName(root.Overlay.overlay, test)
        }
        function waitForName(app, name, timeout) {
            tryVerify(() => find(app, name) !== null, timeout || 5000, "no control named " + name)
            return find(app, name)
        }
        function fill(app, name, value) {
            const field = waitForName(app, name)
            field.forceActiveFocus()
            field.text = value
        }
        function press(app, name) {
            let last = null
            tryVerify(() => {
                const control = find(app, name)
                if (!control) return false
                const p = control.mapToItem(null, 0, 0)
                const settled = last !== null && last.x === p.x && last.y === p.y
                last = p
                return settled
            }, 5000, "no settled control named " + name)
            mouseClick(find(app, name))
        }
        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
        }

        function init() {
            chatFixture.forgetOnboarding()   // files before this one may have passed the wizard
        }
        function cleanup() {
            chatFixture.setAnthropicKey("")
            chatFixture.forgetOnboarding()   // later files sign up a new user of their own
        }

        function test_sign_up_to_first_reply_and_back_from_the_stores() {
            verify(backend.available, "the local backend did not start")
            verify(chatFixture.prepare())
            App.go("/welcome")
            const app = createTemporaryObject(appComponent, root)
            settle(app)

            // Sign up and confirm.
            press(app, "Get started")
            tryCompare(App.router, "path", "/login")
            settle(app)
            fill(app, "Email", "road" + Date.now() + "@example.com")
            fill(app, "Password", "correct horse")
            press(app, "Create account")
            waitForName(app, "Welcome back")
            backend.openLink(backend.waitForLink("signup"))
            tryVerify(() => backend.signedIn(), 5000)
            App.go("/login")
            tryCompare(App.router, "location", "/onboarding", 5000)
            settle(app)

            // The wizard, with a key.
            press(app, "Get Started")
            fill(app, "Enter your name", "Ada")
            press(app, "Next")
            waitForName(app, "Bring your AI brain")
            press(app, "Use Anthropic (Claude)")
            fill(app, "Paste API key", "sk-ant-road-test")
            press(app, "Save key")
            waitForName(app, "Anthropic (Claude) configured", 10000)
            press(app, "Next")
            waitForName(app, "Hi Ada!")
            press(app, "Create My First Agent")
            waitForName(app, "Pick a role for your agent")
            press(app, "Personal assistant")
            waitForName(app, "Personal assistant needs permissions")
            press(app, "Grant these")
            tryVerify(() => /^\/agents\/[^/]+\/onboard$/.test(App.router.location), 5000, App.router.location)
            const agentId = App.router.location.split("/")[2]
            settle(app)

            // The agent's set-up conversation.
            for (const answer of ["Sam", "call you atlas, please", "Researcher", "dig into papers", "Warm & friendly",
                                  "In the app, Email", "none", "Gmail", "yes"]) {
                fill(app, "Type your response...", answer)
                press(app, "Send")
            }
            press(app, "Start Chatting")
            tryCompare(App.router, "location", "/chat/" + agentId, 5000)
            settle(app)
            grabImage(app).save(screenshotDir + "/road_chat_empty.png")

            // A message and the agent's reply from the model server.
            chatFixture.scriptText("Hello Ada! Here is **your week**, planned.")
            fill(app, "Type a message...", "Plan my week")
            press(app, "Send")
            waitForName(app, "You: Plan my week")
            waitForName(app, /: Hello Ada! Here is \*\*your week\*\*, planned\.$/, 15000)
            verify(chatFixture.agentTurns() >= 1)
            grabImage(app).save(screenshotDir + "/road_chat_reply.png")
            const stored = chatFixture.storedMessages(agentId)
            compare(stored, ["user: Plan my week", "agent: Hello Ada! Here is **your week**, planned."])

            // A new container over the same files shows the conversation.
            compare(chatFixture.rebuildAndFind(agentId, "You: Plan my week", screenshotDir + "/road_chat_rebuilt.png"), "")

            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }
    }
}
