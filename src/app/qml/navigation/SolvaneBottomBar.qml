pragma ComponentBehavior: Bound
import QtQuick
import Corvanell.shared.qml
import Corvanell

// The frosted bottom bar with the five main tabs in equal widths. `backdrop`
// is the item whose part under the bar is blurred; the blur needs a hardware
// scene graph (the software one shows the translucent fill alone).
Item {
    id: bar
    property var tabs: []
    property int activeIndex: -1
    property bool dark: false
    property var barSize: ({ barHeight: 64, topPadding: 6, pillWidth: 40, pillHeight: 28, iconSize: 18, labelSize: 10, gap: 4 })
    property Item backdrop: null
    readonly property bool frosted: backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Software
    readonly property color fillColor: dark ? Theme.withOpacity(Theme.night, 0.85) : Theme.withOpacity(Theme.paper, 0.92)
    readonly property color hairlineColor: dark ? Qt.rgba(1, 1, 1, 0.08) : Theme.line
    signal tabTapped(int index)
    // The tabs are built the first time the bar shows, then kept: a start on
    // the sign-in or first-run screens does not lay out labels and icons it
    // does not draw.
    property bool tabsMade: false
    onVisibleChanged: if (visible) tabsMade = true
    Component.onCompleted: if (visible) tabsMade = true

    implicitHeight: barSize.barHeight
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Main navigation"

    // Built only where the renderer can show it: never under the software
    // renderer, which has no shader effects. Named by its file, not by its
    // type, so that its effects module (and the shader compiler under it,
    // 7 MB) is loaded only when the blur is built, not with the bar.
    Loader {
        objectName: "barBlur"
        anchors.fill: parent
        active: bar.frosted && GraphicsInfo.api !== GraphicsInfo.Unknown
        asynchronous: true
        source: "effects/SolvaneBottomBarBlur.qml"
        onLoaded: item.backdrop = Qt.binding(() => bar.backdrop)
    }
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        color: bar.fillColor
    }
    Rectangle {
        objectName: "hairline"
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: bar.hairlineColor
    }
    Row {
        anchors.fill: parent
        Repeater {
            model: bar.tabsMade ? bar.tabs : []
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
                onTapped: bar.tabTapped(index)
            }
        }
    }
}
