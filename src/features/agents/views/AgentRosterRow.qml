import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell

// One agent on the roster: its avatar, name, role and status, and the arrow
// to its settings. Pressing the row opens the agent (its chat, or its
// onboarding while unfinished). A row whose settings button (or the row
// itself) takes the keyboard focus scrolls into view, so Tab walks the whole
// list.
ItemDelegate {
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
    contentItem: RowLayout {
        spacing: 16
        AgentAvatar {
            size: 56
            name: row.model.name
            status: row.model.presence
            tone: row.dark ? "dark" : "light"
            photo: Theme.avatarPhotoUrl(row.model.photo)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.model.name
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: row.ink
            }
            Label {
                Layout.fillWidth: true
                visible: row.model.label !== ""
                text: row.model.label
                elide: Text.ElideRight
                color: row.muted
            }
            Row {
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6; height: 6; radius: 3
                    color: row.roster ? row.roster.statusColor(row.model.status, row.dark) : "transparent"
                }
                Label {
                    text: row.model.statusLabel.toUpperCase()
                    font.family: "JetBrains Mono"
                    font.pixelSize: 10
                    color: row.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.model.statusLabel
                }
            }
        }
        AppButton {
            objectName: "agentSettings_" + row.model.name
            variant: "icon"
            iconName: "arrow"
            iconSize: 16
            tint: row.ink
            implicitWidth: 36
            implicitHeight: 36
            callback: function() { row.roster.openSettings(row.model.id) }
            Accessible.name: "Settings for " + row.model.name
            onActiveFocusChanged: row.settingsFocused = activeFocus
            background: Rectangle {
                radius: 18
                color: "transparent"
                border.color: row.line
            }
        }
    }
}
