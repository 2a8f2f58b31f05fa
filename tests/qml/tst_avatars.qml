import QtQuick
import QtTest
import Corvanell

// Avatar photos show, and only inside the circle.
Item {
    id: root
    width: 400
    height: 200

    // A 16 x 12 crimson PNG (220, 20, 60).
    readonly property string crimsonPng: "iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAAFUlEQVR4nGO4I2JDEmIY1TCqATsCAO9q4QEuUkFDAAAAAElFTkSuQmCC"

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

    TestCase {
        name: "Avatars"
        when: windowShown

        function isCrimson(c) { return Math.abs(c.r - 220 / 255) < 0.06 && Math.abs(c.g - 20 / 255) < 0.06 && Math.abs(c.b - 60 / 255) < 0.06 }

        function test_photo_shows_clipped_round() {
            waitForRendering(stage)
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
    }
}
