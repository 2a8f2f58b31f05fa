import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell.features.chat
import Corvanell.features.voice

// The composer's voice bar over scripted speech engines: a tap listens, the
// words heard show beside the button, a final result is sent once, a second
// tap stops; with the wake-phrase mode on the bar shows the hint and a tap
// ends the mode.
Item {
    id: root
    width: 640
    height: 420

    Component {
        id: barComponent
        Rectangle {
            property alias bar: voiceBar
            property var sent: []
            width: 420
            height: 64
            color: Theme.pageBackground
            VoiceBar {
                id: voiceBar
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                lineWidth: 320
                onTranscript: function(text) { parent.sent = parent.sent.concat([text]) }
            }
        }
    }
    // The composer over a stand-in for the chat screen's model: it offers
    // whatever address it is told to, and records what it was asked to fetch.
    Component {
        id: composerComponent
        Item {
            property alias composer: inputBar
            property var chat: QtObject {
                signal linkOffered(string url)
                property ListModel pendingAttachments: ListModel {}
                property var fetched: []
                function composerTextChanged(text) {}
                function fetchLink(url) { fetched = fetched.concat([url]) }
            }
            width: 640
            height: 420
            ChatInputBar {
                id: inputBar
                anchors.bottom: parent.bottom
                width: parent.width
                chat: parent.chat
            }
        }
    }
    Component {
        id: settingsComponent
        VoiceSettingsModel {}
    }

    TestCase {
        name: "VoiceBar"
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
            return null
        }
        function named(item, name) {
            const control = byName(item, name)
            verify(control, "no control named " + name)
            return control
        }

        function test_tap_listen_and_send_once() {
            const host = createTemporaryObject(barComponent, root)
            const bar = host.bar
            tryCompare(bar.model, "status", "idle")
            const mic = named(host, "Voice input")
            compare(mic.Accessible.description, "Tap to speak")
            mouseClick(mic)
            tryCompare(bar.model, "status", "listening")
            verify(named(host, "Listening…"))
            compare(voiceFixture.listening(), true)

            voiceFixture.hear("book a table for", false)
            verify(named(host, "book a table for"))
            waitForRendering(host)
            grabImage(host).save(screenshotDir + "/voice_bar_listening.png")
            compare(host.sent.length, 0, "partial results are not sent")

            voiceFixture.hear("book a table for two ", true)
            compare(host.sent, ["book a table for two"])
            tryCompare(bar.model, "status", "idle")
            // The transcript stays until the next turn; a tap now starts one.
            verify(named(host, "book a table for two "))
            mouseClick(mic)
            tryCompare(bar.model, "status", "listening")
            mouseClick(mic)
            tryCompare(bar.model, "status", "idle")
            compare(host.sent.length, 1, "with auto-send on, the tap sends nothing")
        }

        function test_link_offer_asks_before_fetching() {
            const host = createTemporaryObject(composerComponent, root)
            waitForRendering(host)
            host.chat.linkOffered("https://example.org/a-long/article")
            const dialog = findChild(host.composer, "linkDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Fetch this link?")
            waitForRendering(host)
            grabImage(root.Window.window.contentItem).save(screenshotDir + "/composer_link_offer.png")
            mouseClick(named(dialog.footer, "Skip"))
            tryCompare(dialog, "visible", false)
            compare(host.chat.fetched.length, 0)

            host.chat.linkOffered("https://example.org/other")
            tryCompare(dialog, "opened", true)
            mouseClick(named(dialog.footer, "Fetch"))
            tryCompare(dialog, "visible", false)
            compare(host.chat.fetched, ["https://example.org/other"])
        }

        function test_wake_mode_hint_and_tap_stops_it() {
            const host = createTemporaryObject(barComponent, root)
            const settings = createTemporaryObject(settingsComponent, root)
            tryCompare(host.bar.model, "status", "idle")
            settings.setWakeMode(true)
            tryCompare(host.bar.model, "status", "waitingForWakeWord")
            const hint = named(host, "Say \"hey corvanell\"…")
            verify(hint.font.italic)
            compare(named(host, "Voice input").Accessible.description, "Listening for wake word — tap to stop")
            waitForRendering(host)
            grabImage(host).save(screenshotDir + "/voice_bar_wake.png")

            voiceFixture.hear("Hey Corvanell, what's next?", true)
            compare(host.sent, [", what's next?"])
            tryCompare(host.bar.model, "status", "waitingForWakeWord")

            mouseClick(named(host, "Voice input"))
            tryCompare(host.bar.model, "status", "idle")
            settings.setWakeMode(false)
            tryCompare(settings, "wakeMode", false)
        }
    }
}
