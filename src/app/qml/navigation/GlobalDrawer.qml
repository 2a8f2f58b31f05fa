pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell

// The application-wide navigation panel: modal (slid in over the page on
// windows narrower than 1100) or docked in the rail at the left edge of wider
// ones, where it shows only its icons while collapsed. The brand header with
// the user's first name and role, the five primary destinations, the
// "Workspace" and "Operations" sections, "Admin" for owners and admins,
// "Settings", and the upgrade card.
Rectangle {
    id: drawer
    property bool docked: false
    property bool collapsed: false
    property bool dark: false
    property var router: App.router
    readonly property bool effectivelyCollapsed: docked && collapsed
    readonly property string currentPath: router ? router.path : ""
    readonly property alias drawerModel: drawerModel
    // The modal form closes before it navigates: its holder closes it.
    signal closeRequested()
    signal navigated(string location)

    // Ten colours by role, by the theme's brightness.
    readonly property color textColor: dark ? "#FFFEF8" : "#15145A"
    readonly property color mutedColor: dark ? "#C7FFFEF8" : Theme.textMuted
    readonly property color faintColor: dark ? "#85FFFEF8" : Theme.textFaint
    readonly property color lineColor: dark ? "#24FFFEF8" : Theme.line
    readonly property color accentColor: dark ? "#FFD89E" : "#5B3DF5"
    readonly property color accentWash: dark ? "#2EFFD89E" : "#F5F3FF"
    readonly property color inactiveIconColor: dark ? "#C7FFFEF8" : Qt.rgba(0x15 / 255, 0x14 / 255, 0x5A / 255, 0.75)
    readonly property color cardColor: dark ? "#2B1C8F" : "#FAF6EC"
    readonly property color cardBadgeColor: dark ? "#2EFFD89E" : "#D7C2FF"

    // Where the icon pills start: centred in the 88-wide collapsed rail.
    readonly property int inset: docked ? 26 : 20

    function leave() {
        if (!docked) closeRequested()
    }
    function go(location: string) {
        leave()
        router.go(location)
        navigated(location)
    }
    function showBrowser() {
        leave()
        App.browserVisible = true
    }
    function openUpgrade() {
        leave()
        router.push("/admin")
        navigated("/admin")
    }

    width: 280
    color: dark ? "#0E0B36" : "#F5F0E6"
    Accessible.role: Accessible.Pane
    Accessible.name: "Navigation"

    DrawerModel { id: drawerModel }

    Rectangle {
        visible: drawer.docked
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: drawer.lineColor
    }

    Item {
        id: header
        objectName: "drawerHeader"
        width: parent.width
        height: 76
        SolvaneGlyph {
            id: glyph
            x: drawer.inset
            anchors.verticalCenter: parent.verticalCenter
            size: 36
            Accessible.ignored: true
            // The mark in the panel's text colour on the dark panel.
            Binding on tint {
                when: drawer.dark
                value: drawer.textColor
            }
        }
        Column {
            id: brand
            visible: !drawer.effectivelyCollapsed
            anchors.left: glyph.right
            anchors.leftMargin: 12
            anchors.right: headerArrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                // Laid out only once shown: the collapsed rail shows the glyph alone.
                text: brand.visible ? "corvanell" : ""
                font: Theme.displayFont(20, 500, false, -0.4)
                color: drawer.textColor
                Accessible.role: Accessible.Heading
                Accessible.name: "corvanell"
            }
            Text {
                objectName: "headerLine"
                width: parent.width
                text: brand.visible ? drawerModel.headerLine : ""
                elide: Text.ElideRight
                font: Theme.font("sm")
                color: drawer.mutedColor
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        SolvaneIcon {
            id: headerArrow
            visible: !drawer.effectivelyCollapsed
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow"
            size: 14
            strokeWidth: 1.6
            color: drawer.faintColor
            Accessible.ignored: true
        }
    }

    ListView {
        id: list
        objectName: "rows"
        anchors.top: header.bottom
        anchors.bottom: card.visible ? card.top : parent.bottom
        anchors.bottomMargin: card.visible ? 12 : 0
        width: parent.width
        clip: true
        model: drawerModel.entries
        boundsBehavior: Flickable.StopAtBounds
        // Some twenty short entries: all built, so every row is there for
        // the keyboard and assistive tools even while scrolled out of view.
        cacheBuffer: 2000
        // Room below the last entry.
        bottomMargin: 16

        // A thin bar at the right edge while the list moves.
        Rectangle {
            id: indicator
            objectName: "scrollIndicator"
            parent: list
            x: list.width - width - 2
            y: 2 + list.visibleArea.yPosition * (list.height - 4)
            width: 2
            height: list.visibleArea.heightRatio * (list.height - 4)
            visible: list.visibleArea.heightRatio < 1
            color: drawer.faintColor
            opacity: 0
            // Shown at once when the list starts moving, faded a moment
            // after it stops.
            states: State {
                name: "moving"
                when: list.moving
                PropertyChanges { target: indicator; opacity: 0.75 }
            }
            transitions: Transition {
                from: "moving"
                SequentialAnimation {
                    PauseAnimation { duration: 450 }
                    NumberAnimation { target: indicator; property: "opacity"; to: 0; duration: 200 }
                }
            }
        }

        delegate: Item {
            id: entry
            required property var modelData
            readonly property bool isSection: modelData.kind === "section"
            width: list.width
            height: modelData.gapBefore + (isSection ? 22 : 44)

            // Section header: the label in capitals, or a plain gap while collapsed.
            Text {
                objectName: "section:" + entry.modelData.label
                visible: entry.isSection && !drawer.effectivelyCollapsed
                x: drawer.inset + 4
                y: entry.modelData.gapBefore
                height: 22
                verticalAlignment: Text.AlignVCenter
                text: visible ? entry.modelData.label.toUpperCase() : ""
                font: Theme.font("eyebrow", 0, 2.42)
                color: drawer.faintColor
                Accessible.role: Accessible.Heading
                Accessible.name: entry.modelData.label
            }

            // A row: the whole row is one tap target.
            Item {
                id: row
                visible: !entry.isSection
                readonly property string label: entry.modelData.label
                readonly property string subtitle: entry.modelData.subtitle
                readonly property bool current: drawerModel.isActive(entry.modelData, drawer.currentPath)
                readonly property bool hovered: hover.hovered
                signal clicked()
                objectName: entry.isSection ? "" : "row:" + (entry.modelData.browser ? "browser" : entry.modelData.location)
                y: entry.modelData.gapBefore
                width: parent.width
                height: 44
                activeFocusOnTab: visible
                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.description: subtitle
                Accessible.selected: current
                Accessible.focusable: true
                Accessible.onPressAction: row.clicked()
                Keys.onSpacePressed: row.clicked()
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                // The label while collapsed and the subtitle, on separate
                // lines; none inside the docked rail.
                readonly property string tip: drawer.effectivelyCollapsed
                                              ? label + (subtitle.length > 0 ? "\n" + subtitle : "") : subtitle
                T.ToolTip.visible: !drawer.docked && hovered && tip.length > 0
                T.ToolTip.text: tip
                T.ToolTip.delay: 600

                HoverHandler { id: hover }
                TapHandler { id: tap; onTapped: row.clicked() }

                Rectangle {
                    x: 12
                    y: 2
                    width: row.width - 24
                    height: row.height - 4
                    radius: 14
                    color: tap.pressed ? Theme.withOpacity(drawer.accentColor, 0.06)
                                       : row.hovered ? Theme.withOpacity(drawer.accentColor, 0.04) : "transparent"
                    border.width: row.activeFocus ? 1 : 0
                    border.color: drawer.accentColor
                }
                Rectangle {
                    id: pill
                    objectName: "pill"
                    x: drawer.inset
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 28
                    radius: 14
                    // Inactive: the wash fully transparent, so a change fades
                    // without passing through grey.
                    color: row.current ? drawer.accentWash : Qt.rgba(drawer.accentWash.r, drawer.accentWash.g, drawer.accentWash.b, 0)
                    Behavior on color {
                        ColorAnimation { duration: 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1] }
                    }
                    SolvaneIcon {
                        objectName: "icon"
                        anchors.centerIn: parent
                        name: entry.modelData.icon
                        size: 18
                        color: row.current ? drawer.accentColor : drawer.inactiveIconColor
                        strokeWidth: row.current ? 2 : 1.6
                        Accessible.ignored: true
                    }
                }
                Text {
                    visible: !drawer.effectivelyCollapsed
                    anchors.left: pill.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    // Laid out only once shown: the collapsed rail shows icons alone.
                    text: visible ? row.label : ""
                    elide: Text.ElideRight
                    font: Theme.font("md", row.current ? 600 : 500)
                    color: row.current ? drawer.accentColor : drawer.textColor
                    Accessible.ignored: true
                }
                onClicked: {
                    if (entry.modelData.browser) drawer.showBrowser()
                    else drawer.go(entry.modelData.location)
                }
            }
        }
    }

    // The upgrade card, unless collapsed: opens the admin console on top.
    Item {
        id: card
        objectName: "upgradeCard"
        signal clicked()
        visible: !drawer.effectivelyCollapsed
        x: 16
        width: parent.width - 32
        height: 64
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        activeFocusOnTab: visible
        Accessible.role: Accessible.Button
        Accessible.name: "Corvanell Pro"
        Accessible.description: "Unlimited agents, priority support."
        Accessible.focusable: true
        Accessible.onPressAction: card.clicked()
        Keys.onSpacePressed: card.clicked()
        Keys.onReturnPressed: card.clicked()
        Keys.onEnterPressed: card.clicked()
        onClicked: drawer.openUpgrade()
        TapHandler { onTapped: card.clicked() }

        Rectangle {
            anchors.fill: parent
            radius: 20
            color: drawer.cardColor
            border.width: card.activeFocus ? 2 : 1
            border.color: card.activeFocus ? drawer.accentColor : drawer.lineColor
        }
        Rectangle {
            id: badge
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 16
            color: drawer.cardBadgeColor
            SolvaneIcon {
                anchors.centerIn: parent
                name: "spark"
                size: 16
                strokeWidth: 1.8
                color: drawer.accentColor
                Accessible.ignored: true
            }
        }
        Column {
            anchors.left: badge.right
            anchors.leftMargin: 12
            anchors.right: cardArrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: card.visible ? "Corvanell Pro" : ""
                elide: Text.ElideRight
                font: Theme.font("md", 600)
                color: drawer.textColor
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                text: card.visible ? "Unlimited agents, priority support." : ""
                elide: Text.ElideRight
                font: Theme.font("xsMono")
                color: drawer.mutedColor
                Accessible.ignored: true
            }
        }
        SolvaneIcon {
            id: cardArrow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow"
            size: 14
            strokeWidth: 1.6
            color: drawer.faintColor
            Accessible.ignored: true
        }
    }
}
