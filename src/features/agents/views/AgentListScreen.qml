pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell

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

    readonly property alias rolePicker: rolePicker
    function createAgent() { rolePicker.show("") }

    RolePickerSheet {
        id: rolePicker
        objectName: "rolePicker"
        parent: Overlay.overlay
        onPicked: roleId => screen.model.createFromRole(roleId)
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

    Flickable {
        id: flick
        anchors.fill: parent
        visible: screen.model.error === "" && !(screen.model.loading && screen.model.agents.count === 0)
        contentHeight: column.height
        boundsBehavior: Flickable.DragOverBounds
        clip: true

        Column {
            id: column
            width: flick.width

            SolvaneHero {
                id: hero
                objectName: "rosterHero"
                width: parent.width
                height: screen.widthClass === 0 ? 280 : screen.widthClass === 1 ? 320 : 360
                tone: screen.dark ? "dark" : "light"
                padding: screen.inset

                // The texts beside the button, in a Column rather than a
                // layout: a layout kept the wrapped line at the height of its
                // first, wider layout, so on narrow windows its last lines
                // ran out of the hero and were cut off.
                Item {
                    width: hero.width - 2 * screen.inset
                    height: Math.max(heroText.height, newAgent.height)
                    Column {
                        id: heroText
                        width: parent.width - newAgent.width - 16
                        spacing: 8
                        Label {
                            objectName: "rosterEyebrow"
                            width: parent.width
                            elide: Text.ElideRight
                            text: screen.model.eyebrow
                            font.family: "JetBrains Mono"
                            font.pixelSize: 9
                            font.weight: Font.Medium
                            font.letterSpacing: 1.62
                            color: screen.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Label {
                            width: parent.width
                            elide: Text.ElideRight
                            text: "My agents"
                            font.family: "Fraunces"
                            font.pixelSize: screen.widthClass === 0 ? 30 : screen.widthClass === 1 ? 38 : 44
                            color: screen.ink
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Label {
                            width: Math.min(parent.width, 460)
                            text: "Your team of always-on collaborators. Tap one to chat, or open settings to give them new tools."
                            wrapMode: Text.WordWrap
                            color: screen.muted
                            font.pixelSize: 14
                        }
                    }
                    ButtonBase {
                        id: newAgent
                        objectName: "newAgentButton"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        implicitHeight: 40
                        text: "New agent"
                        leftPadding: 18
                        rightPadding: 18
                        Accessible.role: Accessible.Button
                        Accessible.name: "New agent"
                        Accessible.onPressAction: clicked()
                        contentItem: Row {
                            spacing: 8
                            SolvaneIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "plus"
                                size: 16
                                color: screen.dark ? Theme.ink : "white"
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: newAgent.text
                                color: screen.dark ? Theme.ink : "white"
                                font.weight: Font.DemiBold
                            }
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: screen.dark ? "white" : Theme.ink
                        }
                        onClicked: screen.createAgent()
                    }
                }
            }

            Item {
                objectName: "emptyState"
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

            Repeater {
                model: screen.model.agents
                delegate: ItemDelegate {
                    id: row
                    required property var model
                    objectName: "agentRow_" + row.model.name
                    width: column.width
                    height: 88
                    leftPadding: screen.inset
                    rightPadding: screen.inset
                    Accessible.name: row.model.name
                    onClicked: screen.model.openAgent(row.model.id)
                    background: Item {
                        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: screen.line }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: screen.line }
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        AgentAvatar {
                            size: 56
                            name: row.model.name
                            status: row.model.presence
                            tone: screen.dark ? "dark" : "light"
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
                                color: screen.ink
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: row.model.label !== ""
                                text: row.model.label
                                elide: Text.ElideRight
                                color: screen.muted
                            }
                            Row {
                                spacing: 6
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 6; height: 6; radius: 3
                                    color: screen.model.statusColor(row.model.status, screen.dark)
                                }
                                Label {
                                    text: row.model.statusLabel.toUpperCase()
                                    font.family: "JetBrains Mono"
                                    font.pixelSize: 10
                                    color: screen.muted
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
                            tint: screen.ink
                            implicitWidth: 36
                            implicitHeight: 36
                            callback: function() { screen.model.openSettings(row.model.id) }
                            Accessible.name: "Settings for " + row.model.name
                            background: Rectangle {
                                radius: 18
                                color: "transparent"
                                border.color: screen.line
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 32 }
        }
    }
}
