import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell.features.chat

// The search across all chats, driven by accessible names: typing, the wait
// before the one search, highlighted snippets, literal "%" and "_", the clear
// button and opening a hit's chat.
Item {
    id: root
    width: 900
    height: 760

    Component {
        id: screenComponent
        ChatSearchScreen { width: root.width; height: root.height }
    }

    TestCase {
        name: "ChatSearch"
        when: windowShown

        property string adaId
        property string adaSession

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
        }

        // Later suites start signed out.
        function cleanupTestCase() {
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        function shoot(item, name) {
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + name + ".png")
        }

        // Every visible item under `item` whose accessible name is `name` (or matches it).
        function named(item, name) {
            var found = []
            function walk(it) {
                if (!it || !it.visible) return
                var a = it.Accessible
                if (a && (name instanceof RegExp ? name.test(a.name) : a.name === name)) found.push(it)
                var kids = it.children
                for (var i = 0; kids && i < kids.length; ++i) walk(kids[i])
                if (it.contentItem && it.contentItem !== it && kids && Array.prototype.indexOf.call(kids, it.contentItem) < 0)
                    walk(it.contentItem)
            }
            walk(item)
            return found
        }
        function one(item, name) {
            var all = named(item, name)
            verify(all.length === 1, "one control named " + name + ", found " + all.length)
            return all[0]
        }

        function seed() {
            backend.prepareAgents()
            adaId = backend.addAgent("Ada Lovelace", "Researcher", "active", true)
            chatSearchFixture.prepare()
            adaSession = chatSearchFixture.addSession(adaId)
            chatSearchFixture.addMessage(adaSession, "Can you plan the launch for next week? 50% of the budget is already spent.", "user", 125)
            chatSearchFixture.addMessage(adaSession,
                "I looked at the calendar, the open tickets and the notes from the last three meetings before writing this down. "
                + "Here is the plan: freeze on Monday, ship on Thursday; a backup plan covers a slipped review. The rest of "
                + "this message goes on about staffing, rotas, dashboards, alerts and the retrospective after every launch.",
                "agent", 62)
            chatSearchFixture.addMessage("no-such-session", "An old plan from a chat that is gone (snake_case_name).", "agent", 60 * 24 * 9)
        }

        function screen() {
            const s = createTemporaryObject(screenComponent, root)
            verify(s)
            tryVerify(() => s.field.activeFocus)
            return s
        }

        function type(text) {
            for (var i = 0; i < text.length; ++i) keyClick(text[i])
        }

        function test_typing_searches_once_and_shows_highlighted_hits() {
            seed()
            const s = screen()
            const field = one(s, "Search every message you and your agents have sent")
            verify(one(s, /^Search your chat history\./))
            compare(named(s, "Clear").length, 0)
            shoot(s, "chat_search_start")

            type("plan")
            compare(chatSearchFixture.searchesStarted(), 0)  // still waiting for the pause
            tryCompare(s.model, "body", "results")
            compare(chatSearchFixture.searchesStarted(), 1)
            compare(field.text, "plan")
            verify(one(s, "Clear"))

            // The cards are made as the list lays out, after the results came.
            tryVerify(() => named(s, /^(With |Unknown chat)/).length === 3)
            const cards = named(s, /^(With |Unknown chat)/)
            verify(/^With Ada Lovelace, 1h ago\. Ada Lovelace: … /.test(cards[0].Accessible.name), cards[0].Accessible.name)
            verify(/^With Ada Lovelace, 2h ago\. You: Can you plan/.test(cards[1].Accessible.name), cards[1].Accessible.name)
            verify(/^Unknown chat, \d{4}-\d\d-\d\d\. Agent: An old plan/.test(cards[2].Accessible.name), cards[2].Accessible.name)
            // The long reply is cut around its first match, every match marked.
            const snippet = s.model.results.get(0).snippet
            compare(snippet.split("<b>").length - 1, 2)
            verify(s.model.results.get(0).plainSnippet.endsWith(" …"))
            shoot(s, "chat_search_results")

            // A hit without its chat opens nothing; a hit with one opens the chat.
            const before = App.router.location
            mouseClick(cards[2])
            compare(App.router.location, before)
            mouseClick(cards[0])
            tryCompare(App.router, "location", "/chat/" + adaId)
        }

        function test_percent_and_underscore_match_literally() {
            seed()
            const s = screen()
            type("50%")
            tryCompare(s.model, "body", "results")
            compare(s.model.results.count, 1)
            compare(s.model.results.get(0).speaker, "You:")

            keyClick(Qt.Key_Backspace)
            type("_")
            tryCompare(s.model, "body", "noMatches")
            verify(one(s, "No matches. Nothing matched \"50_\"."))
            shoot(s, "chat_search_no_matches")

            s.field.selectAll()
            type("e_c")
            tryCompare(s.model, "body", "results")
            compare(s.model.results.count, 1)
            compare(s.model.results.get(0).title, "Unknown chat")
        }

        function test_a_narrow_card_cuts_its_snippet_at_three_lines() {
            seed()
            const s = screen()
            s.width = 360
            type("plan")
            tryCompare(s.model, "body", "results")
            waitForRendering(s)
            var snippets = []
            function walk(it) {
                if (!it) return
                if (it.objectName === "resultSnippet") snippets.push(it)
                for (var i = 0; i < it.children.length; ++i) walk(it.children[i])
            }
            walk(s)
            verify(snippets.length >= 2)
            shoot(s, "chat_search_narrow")
            verify(snippets.every(t => t.lineCount <= 3))
            // The long reply is cut, with an ellipsis, at its third line.
            const cut = snippets.filter(t => t.truncated)
            compare(cut.length, 1)
            compare(cut[0].lineCount, 3)
        }

        function test_clear_and_blank_queries() {
            seed()
            const s = screen()
            type("budget")
            tryCompare(s.model, "body", "results")
            const clear = one(s, "Clear")
            mouseClick(clear)
            compare(s.field.text, "")
            compare(s.model.body, "start")
            compare(named(s, "Clear").length, 0)
            verify(s.field.activeFocus)

            // Spaces only: the start state, no search, and the clear button.
            const started = chatSearchFixture.searchesStarted()
            type("   ")
            compare(s.model.body, "start")
            compare(s.model.loading, false)  // nothing scheduled
            verify(one(s, "Clear"))
            compare(chatSearchFixture.searchesStarted(), started)

            // The last search is kept: a screen opened again shows it.
            s.field.selectAll()
            type("launch")
            tryCompare(s.model, "body", "results")
            s.destroy()
            const again = screen()
            compare(again.field.text, "launch")
            compare(again.model.results.count, 2)
        }
    }
}
