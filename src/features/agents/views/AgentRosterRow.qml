import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.agents

// One agent on the roster: its avatar, name, role and status, and the arrow
// to its settings. Pressing the row opens the agent (its chat, or its
// onboarding while unfinished). A row whose settings button (or the row
// itself) takes the keyboard focus scrolls into view, so Tab walks the whole
// list.
//
// Rows are made as the list scrolls, so each is kept cheap to build: the
// controls come from the templates (every look is given here; a style's
// delegate and labels would only add bindings nobody sees), and the parts
// are placed by anchors rather than layouts.
T.ItemDelegate {
    id: row
    required property var model
    required property int index
    property AgentRosterModel roster: null
    property bool dark: Theme.dark
    property color ink: Theme.ink
    property color muted: Theme.ink
    property color line: "transparent"
    property real inset: 32

    objectName: "agentRow_" + row.model.name
    width: ListView.view ? ListView.view.width : implicitWidth
    height: 88
    leftPadding: row.inset
    rightPadding: row.inset
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    Accessible.name: row.model.name
    onClicked: row.roster.openAgent(row.model.id)
    // The row or its settings button (the Tab stop) has the keyboard. (No
    // ids inside the deferred content: the button reports its own focus.)
    property bool settingsFocused: false
    readonly property bool holdsFocus: activeFocus || settingsFocused
    onHoldsFocusChanged: if (holdsFocus && ListView.view) ListView.view.positionViewAtIndex(row.index, ListView.Contain)
    background: Item {
        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: row.line }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: row.line }
    }
    // The avatar, 16 px, the texts filling the middle, 16 px, the button;
    // centred top to bottom on whole pixels, the texts' boxes rounded up
    // (as a layout places them).
    contentItem: Item {
        AgentAvatar {
            anchors.verticalCenter: parent.verticalCenter
            size: 56
            name: row.model.name
            status: row.model.presence
            tone: row.dark ? "dark" : "light"
            photo: Theme.avatarPhotoUrl(row.model.photo)
        }
        Column {
            x: 56 + 16
            width: parent.width - x - 16 - 36
            y: Math.round((parent.height - height) / 2)
            spacing: 2
            T.Label {
                width: parent.width
                text: row.model.name
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: row.ink
                height: Math.ceil(implicitHeight)
            }
            T.Label {
                width: parent.width
                visible: row.model.label !== ""
                text: row.model.label
                elide: Text.ElideRight
                color: row.muted
                height: Math.ceil(implicitHeight)
            }
            Row {
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6; height: 6; radius: 3
                    color: row.roster ? row.roster.statusColor(row.model.status, row.dark) : "transparent"
                }
                T.Label {
                    text: row.model.statusLabel.toUpperCase()
                    font.family: "JetBrains Mono"
                    font.pixelSize: 10
                    color: row.muted
                    height: Math.ceil(implicitHeight)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.model.statusLabel
                }
            }
        }
        // The icon button of the shared controls, in a ring, made here
        // without what a labelled button needs.
        ButtonBase {
            objectName: "agentSettings_" + row.model.name
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 36
            implicitHeight: 36
            padding: 10
            horizontalPadding: 10
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Settings for " + row.model.name
            // Controls' buttons ignore the accessibility bus's press in this Qt.
            Accessible.onPressAction: clicked()
            onClicked: row.roster.openSettings(row.model.id)
            onActiveFocusChanged: row.settingsFocused = activeFocus
            contentItem: SolvaneIcon {
                name: "arrow"
                size: 16
                color: row.ink
                Accessible.ignored: true
            }
            background: Rectangle {
                radius: 18
                color: "transparent"
                border.color: row.line
            }
        }
    }
}
