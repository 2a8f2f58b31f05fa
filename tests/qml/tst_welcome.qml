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
        name: "WelcomeScreen"
        width: 1400
        height: 1000
        when: windowShown

        Component { id: welcome; WelcomeScreen {} }
        Component { id: spyComponent; SignalSpy {} }

        function make(w, h) {
            return createTemporaryObject(welcome, host, { width: w, height: h || 820 })
        }

        function shot(item, file) {
            tryCompare(findChild(item, "backdropImage"), "status", Image.Ready)
            waitForRendering(item)
            var img = grabImage(item)
            img.save(screenshotDir + "/" + file)
            return img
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


        function test_layout_by_width_data() {
            return [
                { tag: "599", w: 599, layout: "mobile", asset: "bg-mobile.png" },
                { tag: "600", w: 600, layout: "tablet", asset: "bg-tablet.png" },
                { tag: "1099", w: 1099, layout: "tablet", asset: "bg-tablet.png" },
                { tag: "1100", w: 1100, layout: "desktop", asset: "bg-desktop-wide.png" },
            ]
        }
        function test_layout_by_width(data) {
            var s = make(data.w)
            compare(s.layoutName, data.layout)
            verify(s.backdropAsset.endsWith("/" + data.asset), s.backdropAsset)
            var shown = ["mobileLayout", "tabletLayout", "desktopLayout"].filter(function(n) {
                return findChild(s, n).visible })
            compare(shown, [data.layout + "Layout"])
            var img = findChild(s, "backdropImage")
            tryCompare(img, "status", Image.Ready)
            verify(String(img.source).indexOf("/" + data.asset + "?crop=") >= 0, img.source)
        }

        // The picture covers the area, to within rounding.
        function verifyCovers(img, w, h) {
            verify(img.x <= 0.01 && img.y <= 0.01, img.x + "," + img.y)
            verify(img.x + img.width >= w - 0.01 && img.y + img.height >= h - 0.01,
                   (img.x + img.width) + "," + (img.y + img.height))
        }

        // A screen is made at zero size and then laid out (as the router's
        // page stack does): one picture is decoded, the one of the final
        // width, at about the drawn size, keeping the part the area shows.
        // Once the size settles it is decoded again only when that part no
        // longer covers the area.
        function test_backdrop_decodes_one_picture_for_a_width() {
            var s = createTemporaryObject(welcome, host)
            // No layout is built before the screen has its width.
            compare(["mobileLayout", "tabletLayout", "desktopLayout"].filter(function(n) {
                return findChild(s, n).status !== Loader.Null }), [])
            s.width = 1100
            s.height = 760
            s.width = 1250
            s.height = 800
            var backdrop = findChild(s, "backdropImage")
            tryCompare(backdrop, "status", Image.Ready)
            var photo = backdrop.parent
            compare(photo.decodes, 1)
            verify(String(backdrop.source).endsWith("/bg-desktop-wide.png?crop=276,0,1403,896&half=1"), backdrop.source)
            // Covering about 1250 x 800 from 2400 x 1100 takes 1955 x 896, of
            // which 1400 columns show, held at half the resolution and drawn
            // at the full size.
            compare(backdrop.implicitHeight, 448)
            compare(backdrop.implicitWidth, 702)
            compare(backdrop.height, 896 * backdrop.k)
            verifyCovers(backdrop, s.width, s.height)
            // Taller: the picture is drawn larger and fewer columns show.
            s.height = 820
            tryCompare(photo, "settling", false)
            compare(photo.decodes, 1)
            verifyCovers(backdrop, s.width, s.height)
            // Wider: more columns show than were kept. Until the size
            // settles, the kept part is drawn to cover the area.
            s.height = 800
            s.width = 1275
            verify(photo.settling)
            verifyCovers(backdrop, s.width, s.height)
            tryCompare(photo, "decodes", 2)
            tryCompare(backdrop, "status", Image.Ready)
            compare(backdrop.sourceSize, Qt.size(1280, 896))
            verifyCovers(backdrop, s.width, s.height)
            // Another width class: one more picture, and the old one stays on
            // screen until it is ready.
            s.width = 700
            tryCompare(photo, "decodes", 3)
            tryCompare(backdrop, "status", Image.Ready)
            verify(String(backdrop.source).indexOf("/bg-tablet.png?crop=") >= 0, backdrop.source)
            verifyCovers(backdrop, s.width, s.height)
        }

        function test_resizing_switches_layout() {
            var s = make(599)
            compare(s.layoutName, "mobile")
            s.width = 1100
            compare(s.layoutName, "desktop")
            verify(s.backdropAsset.endsWith("bg-desktop-wide.png"))
        }

        // Only the layout of the width the screen takes is built: none on
        // the way there (from zero, or from another class).
        function test_only_the_layout_of_the_new_width_is_built_data() {
            return [
                { tag: "first width", from: 0, to: 1012, built: "tabletLayout" },
                { tag: "narrow to wide", from: 599, to: 1100, built: "desktopLayout" },
                { tag: "wide to narrow", from: 1100, to: 599, built: "mobileLayout" },
            ]
        }
        function test_only_the_layout_of_the_new_width_is_built(data) {
            var s = make(data.from)
            var names = ["mobileLayout", "tabletLayout", "desktopLayout"]
            var spies = []
            for (var i = 0; i < names.length; ++i) {
                var loader = findChild(s, names[i])
                spies.push(createTemporaryObject(spyComponent, tc, { target: loader, signalName: "activeChanged" }))
            }
            s.width = data.to
            for (var j = 0; j < names.length; ++j) {
                var l = findChild(s, names[j])
                compare(l.active, names[j] === data.built, names[j])
                // Changed at most once: never built and dropped on the way.
                verify(spies[j].count <= 1, names[j] + " changed " + spies[j].count + " times")
            }
        }

        function buttonNamed(root, name) {
            var found = []
            function walk(it) {
                if (!it || !it.visible) return
                if (it.objectName === "btn:" + name || (it.label === name && it.clicked !== undefined) || (it.text === name && it.clicked !== undefined)) found.push(it)
                for (var i = 0; i < it.children.length; ++i) walk(it.children[i])
            }
            walk(root)
            return found
        }

        function test_actions_data() {
            return [
                { tag: "mobile get started", w: 400, button: "Get started", target: "/login?signup=true" },
                { tag: "mobile have account", w: 400, button: "I already have an account", target: "/login" },
                { tag: "tablet sign in", w: 800, button: "Sign in", target: "/login" },
                { tag: "tablet tour", w: 800, button: "Take a tour", target: "/login?signup=true" },
                { tag: "desktop demo", w: 1280, button: "Watch the demo", target: "/login?signup=true" },
                { tag: "desktop sign in", w: 1280, button: "Sign in", target: "/login" },
            ]
        }
        function test_actions(data) {
            var s = make(data.w)
            waitForRendering(s)
            var buttons = buttonNamed(s, data.button)
            compare(buttons.length, 1, data.button)
            App.go("/welcome")
            mouseClick(buttons[0])
            compare(App.router.location, data.target)
        }

        // Each picture shows its own layout, whole, over its backdrop.
        function test_screenshots_data() {
            return [
                { tag: "mobile", w: 390, h: 844, layout: "mobile" },
                { tag: "tablet", w: 834, h: 1000, layout: "tablet" },
                { tag: "desktop", w: 1280, h: 800, layout: "desktop" },
            ]
        }
        function test_screenshots(data) {
            const s = make(data.w, data.h)
            const img = shot(s, "welcome-" + data.tag + ".png")
            compare(s.layoutName, data.layout)
            verify(findChild(s, data.layout + "Layout").visible)
            compare(img.width, data.w)
            compare(img.height, data.h)
            verifyTextsInside(s)
        }
    }
}
