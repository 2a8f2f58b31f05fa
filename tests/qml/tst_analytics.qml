import QtQuick
import QtTest
import Corvanell.shared.qml
import Corvanell.features.analytics

// The analytics screen over known usage records and routing decisions.
Item {
    id: host
    width: 900
    height: 1700

    TestCase {
        id: tc
        name: "AnalyticsScreen"
        width: host.width
        height: host.height
        when: windowShown

        Component { id: screenComponent; AnalyticsScreen {} }

        function init() { analyticsFixture.begin(host) }
        function cleanup() { analyticsFixture.end() }

        function make(w, h) {
            return createTemporaryObject(screenComponent, host, { width: w || 900, height: h || 1700 })
        }
        function shot(item, file) {
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + file)
        }
        function texts(root, name) {
            var found = []
            function walk(it) {
                if (!it) return
                if (it.objectName === name && it.visible) found.push(it)
                var kids = it.children
                if (!kids) return
                for (var i = 0; i < kids.length; ++i) walk(kids[i])
            }
            walk(root)
            return found
        }
        // A list model's rows as plain objects.
        function rows(model) {
            var out = []
            for (var i = 0; i < model.count; ++i) out.push(model.get(i))
            return out
        }
        function textOf(root, name) {
            var t = texts(root, name)
            return t.length ? t[0].text : undefined
        }
        function stat(root, key) {
            var card = findChild(root, key)
            verify(card, key)
            return findChild(card, "value").text
        }

        function test_no_records() {
            var s = make()
            compare(stat(s, "statMessages"), "0")
            compare(stat(s, "statSpend"), "$0.00")
            compare(stat(s, "statTimeSaved"), "0m")
            compare(textOf(s, "routingEmpty"), "No routing decisions yet this month. Send a few messages to your agents and the cascade router will start logging which tier each turn landed on.")
            compare(texts(s, "reroutedText").length, 0)
            compare(s.model.dailyMessages.length, 14)
            compare(s.model.dailyMessages.every(function(n) { return n === 0 }), true)
            compare(textOf(s, "perAgentEmpty"), "No usage yet. Send some messages or run a schedule.")
            compare(findChild(s, "agentChart").visible, false)
            shot(s, "analytics_empty.png")
        }

        function test_known_records() {
            analyticsFixture.seedKnownRecords()
            var s = make()
            waitForRendering(s)
            compare(textOf(s, "reroutedText"), "3 of 12 turns (25%) were rerouted from the agent's configured model.")
            var legend = texts(s, "tierLegendText").map(function(t) { return t.text })
            compare(legend, ["Haiku · 67% (8)", "Sonnet · 33% (4)", "Opus · 0% (0)"])
            compare(s.model.tierSegments.count, 2)
            compare(rows(s.model.tierRows).map(function(r) { return r.tier + " " + r.configured + " " + r.routed }),
                    ["Haiku 5 8", "Sonnet 4 4", "Opus 3 0"])
            verify(textOf(s, "savingsAmount").startsWith("$"))
            verify(/^saved \(\d+%\) this month$/.test(textOf(s, "savingsNote")), textOf(s, "savingsNote"))

            // Bars are labelled short, the table in full; a vanished agent is "Agent".
            compare(rows(s.model.agentUsage).map(function(a) { return a.label }),
                    ["Researc…", "Schedul…", "Planner", "Agent"])
            compare(texts(s, "agentName").map(function(t) { return t.text }),
                    ["Research Assistant", "Scheduler", "Planner", "Agent"])
            compare(texts(s, "agentDetail")[0].text, "43 msgs · 68800 tokens")
            compare(texts(s, "agentCost")[0].text, "$2.06")
            compare(findChild(s, "agentChart").visible, true)
            // One bar per agent, 18 pixels wide, as high as its messages, labelled short.
            var bars = texts(s, "agentBar")
            compare(bars.length, 4)
            compare(bars.map(function(b) { return b.width }), [18, 18, 18, 18])
            fuzzyCompare(bars[1].height, bars[0].height * 5 / 43, 1)
            fuzzyCompare(bars[3].height, bars[0].height * 1 / 43, 1)
            compare(texts(s, "agentBarLabel").map(function(t) { return t.text }),
                    ["Researc…", "Schedul…", "Planner", "Agent"])
            // Too narrow for 18 pixels each: a bar fills its agent's slot.
            var narrow = make(120, 1700)
            var narrowBars = texts(narrow, "agentBar")
            compare(narrowBars.length, 4)
            verify(narrowBars[0].width < 18, narrowBars[0].width)
            compare(narrowBars[0].width, narrowBars[0].parent.width)
            compare(s.model.dailyMessages.length, 14)
            compare(s.model.dailyMessages[13], 7)
            compare(stat(s, "statMessages"), "53")
            shot(s, "analytics_known_records.png")

            // A new turn shows at once, in the rows already shown.
            var plannerRow = texts(s, "agentRow")[2]
            var plannerBefore = plannerRow.Accessible.name
            analyticsFixture.recordTurn("planner")
            compare(stat(s, "statMessages"), "54")
            compare(s.model.dailyMessages[13], 8)
            compare(texts(s, "agentRow")[2], plannerRow)
            verify(plannerRow.Accessible.name.startsWith("Planner, "), plannerRow.Accessible.name)
            verify(plannerRow.Accessible.name !== plannerBefore, plannerRow.Accessible.name)
        }

        function test_route_shows_the_screen() {
            const route = App.routes.find(r => r.path === "/analytics")
            compare(String(route.componentUrl), "qrc:/qt/qml/Corvanell/features/analytics/views/AnalyticsScreen.qml")
        }

        function test_accessible_names() {
            var s = make()
            var back = findChild(s, "backButton")
            compare(back.Accessible.name, "Back")
            compare(s.Accessible.name, "Analytics")
            compare(findChild(s, "dayChart").Accessible.role, Accessible.Chart)
            compare(findChild(s, "dayChart").Accessible.name, "Messages per day")
            compare(findChild(s, "agentChart").Accessible.role, Accessible.Chart)
            compare(findChild(s, "agentChart").Accessible.name, "Messages per agent")
        }
    }
}
