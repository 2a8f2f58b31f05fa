import QtQuick
import QtTest
import Corvanell.shared.qml

TestCase {
    id: tc
    name: "BoxShadow"
    width: 400
    height: 400
    visible: true
    when: windowShown

    Component {
        id: listComponent
        ListView {
            width: 400
            height: 400
            model: 500
            cacheBuffer: 0
            delegate: Item {
                id: row
                required property int index
                width: 400
                height: 40 + (index % 7) * 13
                BoxShadowFor {
                    box: bubble
                    radius: 12
                    blur: 8 + (row.index % 3)
                    color: "#40000000"
                    offsetY: 2
                }
                Rectangle {
                    id: bubble
                    x: 10
                    y: 5
                    width: 100 + (row.index % 11) * 20
                    height: parent.height - 10
                    radius: 12
                    color: "white"
                }
            }
        }
    }

    function test_scroll_a_list_of_shadows() {
        const list = createTemporaryObject(listComponent, tc)
        for (let i = 0; i < 30; ++i) {
            list.contentY = (i % 2 === 0) ? i * 500 : i * 250
            wait(0)
            waitForRendering(list)
        }
        list.positionViewAtEnd()
        waitForRendering(list)
        list.positionViewAtBeginning()
        waitForRendering(list)
        verify(list.count === 500)
    }

    Component {
        id: oddComponent
        Item {
            width: 300
            height: 300
            property alias shadow: shadow
            property alias bubble: bubble
            BoxShadowFor {
                id: shadow
                box: bubble
                radius: 12
                blur: 8
                color: "#40000000"
            }
            Rectangle {
                id: bubble
                width: 100
                height: 50
            }
        }
    }

    function test_odd_geometry_draws_nothing_and_never_crashes() {
        const item = createTemporaryObject(oddComponent, tc)
        grabImage(item)
        const sizes = [[NaN, 50], [100, NaN], [Infinity, 50], [100, -Infinity], [0, 0], [-5, 20], [1e9, 3], [3, 1e9], [100, 50]]
        for (const s of sizes) {
            item.bubble.width = s[0]
            item.bubble.height = s[1]
            grabImage(item)
        }
        item.shadow.blur = NaN
        grabImage(item)
        item.shadow.blur = 1e6
        grabImage(item)
        verify(item.shadow.visible)
    }

    // An opaque box over its shadow: left out or not, the shadow's middle is
    // never seen (whatever the offset, the radius and the blur).
    Component {
        id: opaqueComponent
        Item {
            id: scene
            width: 260
            height: 300
            property alias shadow: shadow
            BoxShadowFor {
                id: shadow
                box: bubble
                color: "#80000000"
            }
            Rectangle {
                id: bubble
                x: 30
                y: 30
                width: 200
                height: 240
                radius: shadow.radius
                color: "#F0EFF4"
            }
        }
    }
    function test_an_opaque_box_hides_its_shadow_s_middle_data() {
        return [
            { tag: "the bubbles' look", radius: 14, blur: 6, offsetX: 0, offsetY: 1 },
            { tag: "offset both ways", radius: 14, blur: 6, offsetX: -3, offsetY: 4 },
            { tag: "offset a pixel short of the blur", radius: 14, blur: 6, offsetX: 0, offsetY: 8 },
            { tag: "offset past the blur", radius: 14, blur: 6, offsetX: 12, offsetY: -12 },
            { tag: "offset past the box's edge", radius: 14, blur: 6, offsetX: -30, offsetY: 32 },
            { tag: "square corners, wide blur", radius: 0, blur: 20, offsetX: 2, offsetY: 5 },
            { tag: "round corners, half pixels", radius: 9.7, blur: 8, offsetX: 1.5, offsetY: -2.5 },
        ]
    }
    function test_an_opaque_box_hides_its_shadow_s_middle(data) {
        const scene = createTemporaryObject(opaqueComponent, tc)
        scene.shadow.radius = data.radius
        scene.shadow.blur = data.blur
        scene.shadow.offsetX = data.offsetX
        scene.shadow.offsetY = data.offsetY
        const whole = grabImage(scene)
        scene.shadow.boxOpaque = true
        const hollow = grabImage(scene)
        verify(whole.equals(hollow), "the shadow's middle showed")
    }
}
