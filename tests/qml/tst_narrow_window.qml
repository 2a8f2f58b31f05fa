import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// A phone-narrow window (360 wide), in the real root view: the floating menu
// button leaves the pages' own Back and close buttons free, and the roster's
// hero and the chat header's subtitle show whole, wrapped or elided, never
// cut off.
Item {
    id: root
    width: 360
    height: 740

    Component {
        id: appComponent
        CorvanellApp {}
    }

    TestCase {
        name: "NarrowWindow"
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
        function waitForName(app, name) {
            tryVerify(() => byName(app, name) !== null, 5000, "no control named " + name)
            return byName(app, name)
        }
        function settle(app) {
            tryCompare(app.pageStack, "busy", false)
            waitForItemPolished(app.pageStack.currentItem)
        }
        function box(item) {
            const p = item.mapToItem(null, 0, 0)
            return Qt.rect(p.x, p.y, item.width, item.height)
        }
        function overlap(a, b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
        }
        function shoot(app, name) {
            wait(50)
            grabImage(app).save(screenshotDir + "/" + name + ".png")
        }
        // A text shows whole: inside `area` (window coordinates), as tall as
        // its lines, and wrapped, elided or as wide as it needs.
        function showsWhole(text, area) {
            const b = box(text)
            const inside = b.x >= area.x - 0.5 && b.x + b.width <= area.x + area.width + 0.5
                           && b.y >= area.y - 0.5 && b.y + b.height <= area.y + area.height + 0.5
            const tallEnough = text.contentHeight <= text.height + 0.5
            const wideEnough = text.wrapMode !== Text.NoWrap ? text.contentWidth <= text.width + 0.5
                             : text.elide !== Text.ElideNone || text.implicitWidth <= text.width + 0.5
            return inside && tallEnough && wideEnough
        }
        // Every visible Text under `item`, not those inside `skip`.
        function texts(item, skip, out) {
            out = out || []
            if (!item || !item.visible || item === skip)
                return out
            if (item instanceof Text && item.text.length > 0)
                out.push(item)
            for (let i = 0; i < item.children.length; ++i)
                texts(item.children[i], skip, out)
            return out
        }

        property string novaId: ""
        property string freshId: ""

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
            verify(chatFixture.prepare())
            backend.prepareAgents()
            novaId = backend.addAgentWithRole("Nova", "Senior research analyst for the quarterly planning team")
            freshId = backend.addAgent("New Agent", "", "idle", false)
        }
        function cleanupTestCase() {
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        function test_menu_button_leaves_back_and_close_free() {
            App.go("/chat/" + novaId)
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            const menu = app.chrome.menuButton
            tryVerify(() => menu.visible)
            const back = waitForName(app, "Home")
            verify(!overlap(box(menu), box(back)), JSON.stringify([box(menu), box(back)]))
            const title = waitForName(app, "Nova")
            verify(!overlap(box(menu), box(title)))
            const subtitle = findChild(app.pageStack.currentItem, "chatSubtitle")
            tryVerify(() => subtitle.visible)  // once the conversation has loaded
            verify(subtitle.elide !== Text.ElideNone && subtitle.truncated, "the long role is elided")
            const search = waitForName(app, "Search all conversations")
            verify(box(subtitle).x + box(subtitle).width <= box(search).x + 0.5, "the subtitle stops before Search")
            verify(box(subtitle).x >= box(back).x + box(back).width)
            shoot(app, "narrow_chat")

            App.go("/agents/" + freshId + "/onboard")
            settle(app)
            const close = waitForName(app, "Close")
            verify(!overlap(box(menu), box(close)), JSON.stringify([box(menu), box(close)]))
            mouseClick(close)
            tryCompare(App.router, "location", "/agents")
            settle(app)
        }

        function test_roster_hero_shows_whole() {
            App.go("/agents")
            const app = createTemporaryObject(appComponent, root)
            settle(app)
            const roster = app.pageStack.currentItem
            tryVerify(() => !roster.model.loading)
            const hero = findChild(roster, "rosterHero")
            verify(hero)
            waitForItemPolished(hero)
            const area = box(hero)
            const button = findChild(roster, "newAgentButton")
            const shown = texts(hero, button)
            compare(shown.length, 3)   // the eyebrow, the title and the line under it
            for (const t of shown)
                tryVerify(() => showsWhole(t, area), 2000, t.text + " " + JSON.stringify(box(t)) + " in " + JSON.stringify(area))
            const b = box(button)
            verify(b.x + b.width <= area.x + area.width + 0.5 && b.y + b.height <= area.y + area.height + 0.5)
            for (const t of shown)
                verify(!overlap(box(t), b), t.text)
            verify(!overlap(box(app.chrome.menuButton), box(findChild(roster, "rosterEyebrow"))))
            shoot(app, "narrow_roster")
        }
    }
}
