import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell.features.agents

// The template gallery at "/templates": the seeded templates as cards, and
// "Add to Corvanell" adding an agent and opening its settings.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: galleryComponent
        AgentTemplateGalleryScreen { width: root.width; height: root.height }
    }

    TestCase {
        name: "TemplateGallery"
        when: windowShown

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
            backend.prepareAgents()
        }

        function cleanupTestCase() {
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        // A control in the scene by object name (a reloaded list leaves its old
        // delegates behind until they are deleted).
        function shown(item, name) {
            if (!item || !item.visible || !item.Window.window)
                return null
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = shown(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_cards_and_adding_a_template() {
            App.go("/templates")
            const s = createTemporaryObject(galleryComponent, root)
            verify(s)
            tryVerify(() => !s.model.loading && s.model.templates.count >= 5)
            verify(!findChild(s, "galleryEmpty").visible)

            // Chips: the model, four tools, then what is left.
            for (let i = 0; i < s.model.templates.count; ++i) {
                const t = s.model.templates.get(i)
                const chips = t.chips
                verify(chips.length <= 6, t.name)
                if (chips.length === 6)
                    verify(/^\+\d+ more$/.test(chips[5]), chips[5])
                verify(t.author.startsWith("By "), t.author)
            }
            grabImage(s).save(screenshotDir + "/template_gallery.png")

            const first = s.model.templates.get(0)
            const before = first.installs
            const add = shown(s, "add_" + first.id)
            compare(add.Accessible.name, "Add " + first.name + " to Corvanell")
            mouseClick(add)
            tryVerify(() => /^\/agents\/[^/]+$/.test(App.router.location), 5000, App.router.location)
            const firstAgent = App.router.location
            tryVerify(() => shown(s, "installs_" + first.id).text === String(before + 1))
            mouseClick(shown(s, "add_" + first.id))
            tryVerify(() => App.router.location !== firstAgent, 5000)
            tryVerify(() => shown(s, "installs_" + first.id).text === String(before + 2))
            grabImage(s).save(screenshotDir + "/template_gallery_added.png")

            // Back from the gallery follows the shared back rule.
            App.go("/templates")
            mouseClick(shown(s, "galleryBack"))
            tryCompare(App.router, "location", "/home")
        }
    }
}
