pragma ComponentBehavior: Bound
import QtQuick

// The frosted bottom bar with the five main tabs in equal widths.
Item {
    id: bar
    property var tabs: []
    property int activeIndex: -1
    property bool dark: false
    property var barSize: ({ barHeight: 64, topPadding: 6, pillWidth: 40, pillHeight: 28, iconSize: 18, labelSize: 10, gap: 4 })
    property color lineColor: "#E7E1D3"
    property color mutedColor: "#6B6780"
    signal tabTapped(int index)

    implicitHeight: barSize.barHeight
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Main navigation"

    Rectangle {
        anchors.fill: parent
        color: bar.dark ? Qt.rgba(0x0E / 255, 0x0B / 255, 0x36 / 255, 0.85)
                        : Qt.rgba(0xFA / 255, 0xF6 / 255, 0xEC / 255, 0.92)
    }
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: bar.dark ? Qt.rgba(1, 1, 1, 0.08) : bar.lineColor
    }
    Row {
        anchors.fill: parent
        Repeater {
            model: bar.tabs
            SolvaneTab {
                required property int index
                required property var modelData
                objectName: "tab" + index
                width: bar.width / Math.max(1, bar.tabs.length)
                height: bar.height
                label: modelData.label
                iconName: modelData.icon
                active: index === bar.activeIndex
                dark: bar.dark
                barSize: bar.barSize
                mutedColor: bar.mutedColor
                onTapped: bar.tabTapped(index)
            }
        }
    }
}
