pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// Where a returning user lands: a greeting hero with the count of decisions
// waiting, then the dashboard widgets of the saved layout in rows (two
// half-width widgets side by side from 600 px). With no agents yet, an
// invitation to create one instead. The app bar opens the customise sheet
// and the settings.
Rectangle {
    id: screen
    objectName: "homeScreen"
    readonly property alias model: vm
    readonly property alias widgets: dash
    readonly property alias customiseSheet: sheet
    readonly property bool dark: Theme.dark
    readonly property int widthClass: width < 600 ? 0 : width < 1100 ? 1 : 2
    // The chrome's menu button sits over the top-left corner below the rail's width.
    readonly property bool menuShown: App.widthClass(width) < 2
    // The light text of the app bar over the dark hero; over the light hero
    // it would not be read, so there the brand ink.
    readonly property color barText: dark ? "#FFFEF8" : Theme.ink
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Home"

    HomeScreenModel {
        id: vm
        windowWidth: screen.width
    }
    DashboardWidgetsModel { id: dash }

    // The theme and the window size rebuild the hero: read the time again.
    onDarkChanged: vm.refreshHero()
    onWidthClassChanged: vm.refreshHero()

    BusyIndicator {
        anchors.centerIn: parent
        running: vm.agentsLoading
        visible: running
        Accessible.name: "Loading agents"
    }

    Label {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 40)
        visible: !vm.agentsLoading && vm.agentsError !== ""
        text: "Error: " + vm.agentsError
        wrapMode: Text.WordWrap
        color: DashboardPalette.coral
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // No agents yet.
    ColumnLayout {
        objectName: "homeEmptyState"
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 40)
        visible: !vm.agentsLoading && vm.agentsError === "" && !vm.hasAgents
        spacing: 12
        DashboardIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "rocket"
            size: 72
            color: Theme.violet
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Your AI team awaits"
            wrapMode: Text.WordWrap
            font: Theme.displayFont(28, 500, false)
            color: DashboardPalette.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Create your first agent to get started.\nThey'll help with writing, scheduling,\nemail, and more."
            wrapMode: Text.WordWrap
            color: DashboardPalette.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            id: createAgent
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            label: "Create Agent"
            callback: function() { vm.openAgents() }
            contentItem: Row {
                spacing: 8
                DashboardIcon { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 18; color: createAgent.foreground }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: createAgent.label
                    color: createAgent.foreground
                    font: createAgent.font
                }
            }
        }
    }

    Flickable {
        id: flick
        objectName: "homeScroller"
        anchors.fill: parent
        visible: !vm.agentsLoading && vm.agentsError === "" && vm.hasAgents
        // Always scrollable, also when the content is short.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: body.height
        clip: true
        ScrollBar.vertical: ScrollBar { Accessible.name: "Scroll dashboard" }

        Column {
            id: body
            width: flick.width

            SolvaneHero {
                id: hero
                objectName: "homeHero"
                width: parent.width
                height: screen.widthClass === 0 ? 320 : screen.widthClass === 1 ? 380 : 440
                tone: screen.dark ? "dark" : "light"
                padding: 24
                readonly property real sideInset: screen.widthClass === 0 ? 20 : 40
                readonly property real fontSize: screen.widthClass === 0 ? 30 : screen.widthClass === 1 ? 40 : 56
                readonly property color muted: screen.dark ? Theme.textOnDarkMuted : Theme.textMuted

                Column {
                    id: heroColumn
                    leftPadding: hero.sideInset - hero.padding
                    spacing: 10
                    width: hero.width - hero.sideInset - hero.padding
                    readonly property real textWidth: hero.width - 2 * hero.sideInset
                    Label {
                        objectName: "heroEyebrow"
                        text: vm.eyebrow
                        font: Theme.font("eyebrow", 0, 1.98)
                        color: hero.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Column {
                        spacing: 0
                        Text {
                            objectName: "heroGreeting"
                            width: heroColumn.textWidth
                            wrapMode: Text.WordWrap
                            text: vm.greeting + ", " + vm.firstName + "."
                            textFormat: Text.PlainText
                            font: Theme.displayFont(hero.fontSize, 500, false, -0.03 * hero.fontSize)
                            lineHeight: 1.05
                            color: screen.dark ? "#FFFEF8" : "#15145A"
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            objectName: "heroPending"
                            width: heroColumn.textWidth
                            wrapMode: Text.WordWrap
                            text: vm.accentText
                            font: Theme.displayFont(hero.fontSize, 500, true, -0.03 * hero.fontSize)
                            lineHeight: 1.05
                            color: screen.dark ? "#FFD89E" : "#5B3DF5"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Label {
                        objectName: "heroCheckIn"
                        width: screen.widthClass === 0 ? hero.width - 2 * hero.sideInset
                                                       : Math.min(560, hero.width - 2 * hero.sideInset)
                        text: vm.checkInText
                        wrapMode: Text.WordWrap
                        font: Theme.font("md", 400)
                        lineHeight: 1.5
                        color: hero.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Column {
                objectName: "dashboardRows"
                visible: !vm.allHidden
                width: parent.width
                padding: 16
                spacing: 24
                Repeater {
                    model: vm.rows
                    delegate: Row {
                        id: row
                        required property string firstId
                        required property string firstView
                        required property string secondId
                        required property string secondView
                        readonly property bool paired: secondView !== ""
                        readonly property real cell: paired ? (width - spacing) / 2 : width
                        width: body.width - 32
                        height: Math.max(first.implicitHeight, paired ? second.implicitHeight : 0)
                        spacing: 24
                        // Each widget gets the screen's widget state as it loads;
                        // a row that gains or loses its partner keeps its first.
                        function loadFirst() { first.setSource(firstView, { dash: dash }) }
                        function loadSecond() {
                            if (secondView !== "")
                                second.setSource(secondView, { dash: dash })
                            else
                                second.source = ""
                        }
                        Component.onCompleted: { loadFirst(); loadSecond() }
                        onFirstViewChanged: loadFirst()
                        onSecondViewChanged: loadSecond()
                        Loader {
                            id: first
                            objectName: "widget_" + row.firstId
                            width: row.cell
                            height: row.height
                        }
                        Loader {
                            id: second
                            objectName: "widget_" + row.secondId
                            visible: row.paired
                            width: row.cell
                            height: row.height
                        }
                    }
                }
            }

            // Every widget hidden: the rest of the screen below the hero.
            Item {
                objectName: "allHiddenState"
                visible: vm.allHidden
                width: parent.width
                height: Math.max(220, flick.height - hero.height)
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(440, parent.width - 40)
                    spacing: 10
                    DashboardIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "dashboard"
                        size: 48
                        color: DashboardPalette.grey
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Dashboard is empty"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: DashboardPalette.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "You've hidden every dashboard widget. Tap the tune icon at the top to bring some back."
                        wrapMode: Text.WordWrap
                        color: DashboardPalette.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }

    // The app bar, transparent over the hero.
    Item {
        id: appBar
        width: parent.width
        height: 64
        z: 1
        Row {
            x: screen.menuShown ? 60 : 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            SolvaneGlyph { anchors.verticalCenter: parent.verticalCenter; size: 24 }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "corvanell"
                font: Theme.displayFont(18, 500, false)
                color: screen.barText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Repeater {
                model: [
                    { icon: "tune", name: "Customise dashboard" },
                    { icon: "settings", name: "Settings" }
                ]
                delegate: AbstractButton {
                    id: action
                    required property var modelData
                    width: 40
                    height: 40
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.onPressAction: clicked()
                    ToolTip.text: modelData.name
                    ToolTip.visible: hovered
                    onClicked: modelData.icon === "tune" ? sheet.open() : vm.openSettings()
                    contentItem: Item {
                        DashboardIcon { anchors.centerIn: parent; name: action.modelData.icon; size: 22; color: screen.barText }
                    }
                    background: Rectangle {
                        radius: 20
                        color: action.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                    }
                }
            }
        }
    }

    CustomiseDashboardSheet {
        id: sheet
        model: vm
    }
}
