pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Corvanell.shared.qml
import Corvanell.features.agents
import Corvanell.features.permissions

// The roster: a hero with the count and "New agent", then one row per agent
// in the list's order. A row opens the agent's chat (or its onboarding while
// unfinished); the arrow opens its settings.
Page {
    id: screen
    objectName: "agentListScreen"
    property var model: AgentRosterModel {}
    readonly property bool dark: Theme.dark
    readonly property real windowWidth: width
    readonly property int widthClass: windowWidth < 600 ? 0 : windowWidth < 1100 ? 1 : 2
    readonly property real inset: widthClass === 0 ? 20 : 32
    readonly property color ink: dark ? "white" : Theme.ink
    readonly property color muted: dark ? Qt.rgba(1, 1, 1, 0.78) : Qt.rgba(0x15 / 255, 0x14 / 255, 0x5A / 255, 0.65)
    readonly property color line: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0x15 / 255, 0x14 / 255, 0x5A / 255, 0.10)

    background: null
    Accessible.role: Accessible.Pane
    Accessible.name: "My agents"

    // The role picker is made on first use: with its dialogs it costs more
    // to create than the rest of the screen.
    property RolePickerSheet rolePicker: null
    function createAgent() {
        if (!rolePicker) rolePicker = pickerComponent.createObject(screen) as RolePickerSheet
        rolePicker.show("")
    }

    Component {
        id: pickerComponent
        RolePickerSheet {
            objectName: "rolePicker"
            parent: Overlay.overlay
            onPicked: roleId => screen.model.createFromRole(roleId)
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: screen.model.loading && screen.model.agents.count === 0
        visible: running
        Accessible.name: "Loading agents"
    }

    Label {
        objectName: "rosterError"
        anchors.centerIn: parent
        visible: screen.model.error !== ""
        text: "Couldn't load your agents: " + screen.model.error
        color: "#F0A24A"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Rows are made as they scroll into view: a roster of hundreds opens as
    // fast as one of ten. The hero and the empty state sit in the top margin
    // and scroll with the rows (a list header cannot be made from a file
    // under "pragma ComponentBehavior: Bound" in this Qt).
    ListView {
        id: list
        objectName: "rosterList"
        anchors.fill: parent
        visible: screen.model.error === "" && !(screen.model.loading && screen.model.agents.count === 0)
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        topMargin: top.height
        // A gap under the last row. (Without rows the view would keep it
        // below the empty state and open scrolled by it.)
        bottomMargin: count > 0 ? 32 : 0
        // Rows take the focus themselves; nothing is current, so the view
        // never scrolls on its own when the list changes.
        currentIndex: -1
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        model: screen.model.agents
        // The top margin grows and shrinks with the hero (a wider window, the
        // empty state going): a view at its top stays at the top.
        property bool atStart: true
        onContentYChanged: atStart = contentY <= -topMargin + 0.5
        onTopMarginChanged: if (atStart) contentY = -topMargin

        // Its height is bound, not left to a positioner: the top margin
        // holds from the start, so the list places its first rows once
        // rather than again in the first frame's layout, under a margin that
        // has just grown by the hero.
        Item {
            id: top
            parent: list.contentItem
            y: -height
            width: list.width
            height: hero.height + (emptyState.visible ? emptyState.height : 0)

            AgentRosterHero {
                id: hero
                objectName: "rosterHero"
                width: parent.width
                widthClass: screen.widthClass
                padding: screen.inset
                dark: screen.dark
                ink: screen.ink
                muted: screen.muted
                eyebrow: screen.model.eyebrow
                onNewAgent: screen.createAgent()
            }

            Item {
                id: emptyState
                objectName: "emptyState"
                y: hero.height
                visible: screen.model.agents.count === 0
                width: parent.width
                height: Math.max(160, screen.height - hero.height)
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, screen.width - 2 * screen.inset)
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        text: "No agents yet — your collaborators will live here."
                        font.italic: true
                        font.pixelSize: 16
                        color: screen.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, screen.width - 2 * screen.inset)
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        text: "Create your first agent to start delegating work."
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        delegate: AgentRosterRow {
            roster: screen.model
            dark: screen.dark
            ink: screen.ink
            muted: screen.muted
            line: screen.line
            inset: screen.inset
        }
    }
}
