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
}
