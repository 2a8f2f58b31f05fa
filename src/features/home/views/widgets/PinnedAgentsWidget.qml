pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// The first five agents with their status; each opens its chat.
Item {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property bool loading: dash ? dash.agentsLoading : true
    readonly property string error: dash ? dash.agentsError : ""
    readonly property int total: dash ? dash.agentTotal : 0
    readonly property bool dark: Theme.dark
    implicitHeight: loading ? 48 : error !== "" ? errorCard.implicitHeight
                  : total === 0 ? empty.implicitHeight : card.implicitHeight

    BusyIndicator {
        anchors.centerIn: parent
        running: widget.loading
        visible: running
        Accessible.name: "Loading agents"
    }
    DashboardCard {
        id: errorCard
        width: parent.width
        visible: !widget.loading && widget.error !== ""
        tint: DashboardPalette.coral
        RowLayout {
            width: parent.width
            spacing: 10
            DashboardIcon { name: "warning"; size: 20; color: DashboardPalette.coral }
            Label {
                Layout.fillWidth: true
                text: "Agents: " + widget.error
                wrapMode: Text.WordWrap
                color: DashboardPalette.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    DashboardEmptyCard {
        id: empty
        width: parent.width
        visible: !widget.loading && widget.error === "" && widget.total === 0
        icon: "pin"
        title: "Build your team"
        body: "Create your first agent to start delegating work."
        actionLabel: "Create agent"
        onAction: widget.dash.go("/agents")
    }
    DashboardCard {
        id: card
        width: parent.width
        visible: !widget.loading && widget.error === "" && widget.total > 0
        Column {
            width: parent.width
            spacing: 0
            RowLayout {
                width: parent.width
                height: 28
                Label {
                    Layout.fillWidth: true
                    text: "ON DUTY"
                    font: Theme.font("eyebrow", 0, 1.98)
                    color: DashboardPalette.muted
                    Accessible.role: Accessible.Heading
                    Accessible.name: "On duty"
                }
                Label {
                    visible: widget.total > 5
                    text: "See all " + widget.total
                    font: Theme.font("sm", 600)
                    color: Theme.violet
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: widget.dash.go("/agents")
                    TapHandler { onTapped: widget.dash.go("/agents") }
                }
            }
            Repeater {
                model: widget.dash ? widget.dash.pinnedAgents : null
                delegate: ItemDelegate {
                    id: agentRow
                    required property var model
                    required property int index
                    width: parent.width
                    padding: 8
                    Accessible.name: model.name
                    Accessible.description: model.statusLabel
                    onClicked: widget.dash.push("/chat/" + model.id)
                    background: Item {
                        Rectangle {
                            visible: agentRow.index > 0
                            width: parent.width
                            height: 1
                            color: widget.dark ? Theme.lineDark : Theme.line
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        AgentAvatar {
                            size: 40
                            name: agentRow.model.name
                            status: agentRow.model.presence
                            tone: widget.dark ? "dark" : "light"
                            photo: Theme.avatarPhotoUrl(agentRow.model.photo)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Label {
                                Layout.fillWidth: true
                                text: agentRow.model.name
                                elide: Text.ElideRight
                                font: Theme.displayFont(17, 500, false)
                                color: DashboardPalette.text
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: agentRow.model.label
                                elide: Text.ElideRight
                                font: Theme.font("sm")
                                color: DashboardPalette.muted
                            }
                            RowLayout {
                                spacing: 6
                                // Its size as its implicit one: a row made while the
                                // card is still narrow keeps the dot when it widens.
                                Rectangle {
                                    implicitWidth: 7
                                    implicitHeight: 7
                                    radius: 3.5
                                    color: widget.dark ? agentRow.model.dotDark : agentRow.model.dotLight
                                }
                                Label {
                                    text: agentRow.model.statusLabel
                                    font: Theme.font("sm")
                                    color: DashboardPalette.faint
                                }
                            }
                        }
                        SolvaneIcon { name: "arrow"; size: 18; color: DashboardPalette.faint }
                    }
                }
            }
        }
    }
}
