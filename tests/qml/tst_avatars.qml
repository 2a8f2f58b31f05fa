import QtQuick
import QtTest
import Corvanell.shared.qml

// Avatar photos show, and only inside the circle. They are decoded off the
// UI thread: the initials show until the photo is ready, and stay when it
// gives no picture; a circle once made is kept for the next avatar of the
// same photo and size.
Item {
    id: root
    width: 400
    height: 200

    // A 16 x 12 crimson PNG (220, 20, 60).
    readonly property string crimsonPng: "iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAAFUlEQVR4nGO4I2JDEmIY1TCqATsCAO9q4QEuUkFDAAAAAElFTkSuQmCC"
    // An 8 x 8 blue PNG (0, 0, 255).
    readonly property string bluePng: "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEElEQVR4nGNgYPiPAw0pCQCpcD/BFMrqcwAAAABJRU5ErkJggg=="

    Rectangle {
        id: stage
        anchors.fill: parent
        color: "#FFFFFF"
        Row {
            x: 20; y: 20
            spacing: 40
            AvatarWidget { id: plain; name: "Ada Lovelace"; size: 96 }
            AvatarWidget { id: withPhoto; name: "Ada Lovelace"; size: 96; photo: root.crimsonPng; online: true }
            AgentAvatar { id: agent; name: "Nova"; size: 96; photo: "data:image/png;base64," + root.crimsonPng }
        }
    }

    Component {
        id: agentMaker
        AgentAvatar { name: "Kai" }
    }

    TestCase {
        name: "Avatars"
        when: windowShown

        function isCrimson(c) { return Math.abs(c.r - 220 / 255) < 0.06 && Math.abs(c.g - 20 / 255) < 0.06 && Math.abs(c.b - 60 / 255) < 0.06 }
        function picture(avatar) { return findChild(avatar, "photo") }
        function initials(avatar) { return findChild(avatar, "initials") }
        function makeAgent(size, photo) {
            const a = createTemporaryObject(agentMaker, stage, { x: 20, y: 130, size: size, photo: photo })
            verify(a)
            return a
        }
        function centreOf(avatar) {
            const shot = grabImage(stage)
            const p = avatar.mapToItem(stage, avatar.size / 2, avatar.size / 2)
            return shot.pixel(p.x, p.y)
        }

        function test_photo_shows_clipped_round() {
            for (const item of [withPhoto, agent]) tryCompare(picture(item), "ready", true)
            const shot = grabImage(stage)
            shot.save(screenshotDir + "/avatars_photo.png")
            for (const item of [withPhoto, agent]) {
                const p = item.mapToItem(stage, 0, 0)
                const s = item.size
                verify(isCrimson(shot.pixel(p.x + s / 2, p.y + s / 2)), item.name + " centre shows the photo")
                verify(isCrimson(shot.pixel(p.x + s * 0.2, p.y + s / 2)), "left of centre, inside the circle")
                // The item's corner lies outside the circle: no photo there.
                verify(!isCrimson(shot.pixel(p.x + 3, p.y + 3)), "top-left corner")
                verify(!isCrimson(shot.pixel(p.x + s - 3, p.y + 3)), "top-right corner")
            }
            // The presence dot still sits over the photo's corner.
            const dot = withPhoto.mapToItem(stage, withPhoto.size * 0.85, withPhoto.size * 0.85)
            verify(!isCrimson(shot.pixel(dot.x, dot.y)))
            // Without a photo: the initials on the name's colour.
            compare(plain.photoUrl, "")
            verify(withPhoto.photoUrl.startsWith("data:image/png;base64,"), withPhoto.photoUrl)
        }

        function test_photo_that_is_no_picture_shows_initials() {
            withPhoto.photo = "bm90IGEgcGljdHVyZQ=="   // base64 of "not a picture"
            compare(withPhoto.photoUrl, "")
            withPhoto.photo = "%%% not base64"
            compare(withPhoto.photoUrl, "")
            withPhoto.photo = root.crimsonPng
        }

        // Events in their real order: made, the initials shown, the decode
        // done off the UI thread, the photo shown in their place.
        function test_initials_until_the_photo_is_decoded() {
            const a = makeAgent(72, "data:image/png;base64," + root.crimsonPng)
            verify(!picture(a).ready)
            verify(picture(a).loading)
            verify(initials(a).visible)
            verify(!picture(a).visible)
            tryCompare(picture(a), "ready", true)
            verify(!picture(a).loading)
            verify(!initials(a).visible)
            verify(isCrimson(centreOf(a)), "the photo shows once decoded")
        }

        function test_picture_that_cannot_be_read_keeps_initials_data() {
            return [
                { tag: "not a picture", photo: "data:image/png;base64,bm90IGEgcGljdHVyZQ==" },
                { tag: "no base64 payload", photo: "data:image/png;base64" },
                { tag: "missing file", photo: "file:///nonexistent/corvanell/avatar.png" },
                { tag: "remote address", photo: "https://example.com/avatar.png" },
            ]
        }
        function test_picture_that_cannot_be_read_keeps_initials(data) {
            const a = makeAgent(60, data.photo)
            tryCompare(picture(a), "loading", false)
            verify(!picture(a).ready)
            verify(initials(a).visible)
            // The same source again is known to give nothing: not read again.
            const again = makeAgent(60, data.photo)
            verify(!picture(again).loading)
            verify(initials(again).visible)
        }

        // A list scrolled back makes its rows again: the circle made for the
        // first avatar is shown by the next one of the same photo and size as
        // it is made, with no placeholder; another size is made anew.
        function test_circle_kept_for_the_next_avatar() {
            const photo = "data:image/png;base64," + root.crimsonPng
            const first = makeAgent(64, photo)
            tryCompare(picture(first), "ready", true)
            first.destroy()
            const again = makeAgent(64, photo)
            verify(picture(again).ready, "ready as it is made")
            verify(!picture(again).loading)
            verify(!initials(again).visible)
            verify(isCrimson(centreOf(again)))
            const bigger = makeAgent(88, photo)
            verify(!picture(bigger).ready)
            tryCompare(picture(bigger), "ready", true)
        }

        // A new photo replaces the shown one at once; the initials show
        // while it decodes.
        function test_changed_photo_shows_initials_until_ready() {
            const a = makeAgent(66, "data:image/png;base64," + root.crimsonPng)
            tryCompare(picture(a), "ready", true)
            a.photo = "data:image/png;base64," + root.bluePng
            verify(!picture(a).ready)
            verify(initials(a).visible)
            tryCompare(picture(a), "ready", true)
            const c = centreOf(a)
            verify(c.b > 0.8 && c.r < 0.2, "the new photo: " + c)
            a.photo = ""
            verify(!picture(a).ready)
            verify(!picture(a).loading)
            verify(initials(a).visible)
        }
    }
}
