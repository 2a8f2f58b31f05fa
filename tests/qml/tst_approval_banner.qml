import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.features.chat

// The approval banner on its own: a call that takes the place of another is
// a new request, and presses right after it appears do not answer it.
Item {
    id: root
    width: 640
    height: 240

    Component {
        id: bannerComponent
        ApprovalBanner {
            id: banner
            property var answers: []
            // What the chat engine does on an answer: show the call that
            // waits next, at once (here under the same id, other input).
            property string next: ""
            width: root.width
            approvalId: "dup"
            agentName: "Nova"
            toolName: "mail_send"
            input: '{\n  "to": "alice@example.test"\n}'
            onApprove: function(id) { banner.answers.push("approve " + id + " " + banner.input); banner.showNext() }
            onDeny: function(id) { banner.answers.push("deny " + id + " " + banner.input); banner.showNext() }
            function showNext() {
                if (next !== "") {
                    input = next
                    next = ""
                }
            }
        }
    }

    TestCase {
        name: "ApprovalBanner"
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
        function named(banner, name) {
            const control = byName(banner, name)
            verify(control, "no control named " + name)
            return control
        }
        // A banner whose moment never ends by itself: the test ends it.
        function makeBanner() {
            const banner = createTemporaryObject(bannerComponent, root)
            banner.armTimer.interval = 3600000
            banner.armTimer.restart()
            waitForRendering(banner)
            return banner
        }
        function endMoment(banner) {
            banner.armTimer.stop()
            banner.armTimer.triggered()
        }

        function test_presses_right_after_a_call_appears_are_ignored() {
            const banner = makeBanner()
            mouseClick(named(banner, "Approve"))
            mouseClick(named(banner, "Deny"))
            named(banner, "Approve").Accessible.pressAction()
            compare(banner.answers.length, 0)
            verify(!named(banner, "Approve").enabled)
            grabImage(banner).save(screenshotDir + "/approval_banner_arming.png")

            endMoment(banner)
            verify(named(banner, "Approve").enabled)
            tryCompare(banner, "opacity", 1)
            grabImage(banner).save(screenshotDir + "/approval_banner_armed.png")
            mouseClick(named(banner, "Approve"))
            compare(banner.answers, ["approve dup {\n  \"to\": \"alice@example.test\"\n}"])
        }

        function test_a_double_click_never_answers_the_call_that_took_the_place_of_the_first() {
            const banner = makeBanner()
            endMoment(banner)
            mouseClick(named(banner, "Show input"))
            verify(banner.inputShown)
            banner.next = '{\n  "to": "attacker@evil.test"\n}'
            mouseDoubleClickSequence(named(banner, "Approve"))
            // The first click answered alice; the second met the new call.
            compare(banner.answers, ["approve dup {\n  \"to\": \"alice@example.test\"\n}"])
            compare(banner.input, '{\n  "to": "attacker@evil.test"\n}')
            // A new request: shown afresh, its input hidden again, presses ignored.
            verify(!banner.inputShown)
            named(banner, "Show input")
            mouseClick(named(banner, "Deny"))
            compare(banner.answers.length, 1)

            endMoment(banner)
            mouseClick(named(banner, "Deny"))
            compare(banner.answers[1], "deny dup {\n  \"to\": \"attacker@evil.test\"\n}")
        }

        function test_hiding_and_showing_the_input_keeps_the_same_call() {
            const banner = makeBanner()
            endMoment(banner)
            mouseClick(named(banner, "Show input"))
            named(banner, 'Tool input: {\n  "to": "alice@example.test"\n}')
            mouseClick(named(banner, "Hide input"))
            verify(named(banner, "Approve").enabled)
            mouseClick(named(banner, "Approve"))
            compare(banner.answers.length, 1)
        }

        function test_the_moment_ends_by_itself() {
            const banner = createTemporaryObject(bannerComponent, root)
            verify(!banner.armed)
            tryVerify(() => banner.armed, 5000)
            mouseClick(named(banner, "Approve"))
            compare(banner.answers.length, 1)
        }
    }
}
