pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// A note and an agent: "Open chat" opens that agent's chat with the note
// waiting in its input, unsent.
DashboardCard {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property bool loading: dash ? dash.agentsLoading : true
    readonly property string error: dash ? dash.agentsError : ""
    readonly property int onboarded: dash ? dash.quickTalkAgents.count : 0

    function openChat() {
        if (!dash || dash.selectedAgentId === "")
            return
        const text = note.text
        note.text = ""
        dash.openQuickTalk(text)
    }

    Item {
        width: parent.width
        height: widget.loading ? 40 : widget.error !== "" ? errorText.implicitHeight
              : widget.onboarded === 0 ? emptyRow.implicitHeight : composer.implicitHeight
        BusyIndicator {
            anchors.centerIn: parent
            running: widget.loading
            visible: running
            Accessible.name: "Loading agents"
        }
        Label {
            id: errorText
            width: parent.width
            visible: !widget.loading && widget.error !== ""
            text: "Quick Talk error: " + widget.error
            wrapMode: Text.WordWrap
            color: DashboardPalette.coral
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            id: emptyRow
            width: parent.width
            visible: !widget.loading && widget.error === "" && widget.onboarded === 0
            spacing: 10
            DashboardIcon { name: "smartToy"; size: 22; color: DashboardPalette.grey }
            Label {
                Layout.fillWidth: true
                text: "Set up an agent to start using Quick Talk."
                wrapMode: Text.WordWrap
                color: DashboardPalette.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                variant: "text"
                tint: Theme.violet
                label: "Create agent"
                font.weight: Font.DemiBold
                callback: function() { widget.dash.go("/agents") }
            }
        }
        ColumnLayout {
            id: composer
            width: parent.width
            visible: !widget.loading && widget.error === "" && widget.onboarded > 0
            spacing: 10
            RowLayout {
                spacing: 8
                DashboardIcon { name: "chat"; size: 20; color: DashboardPalette.violet }
                Label {
                    text: "Quick Talk"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: DashboardPalette.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(note.implicitHeight, 3 * 20 + note.topPadding + note.bottomPadding)
                TextArea {
                    id: note
                    placeholderTextColor: DashboardPalette.muted
                    placeholderText: "Tell your agent what you'd like — they'll pick it up when you open the chat."
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    color: DashboardPalette.text
                    Accessible.name: "Quick Talk message"
                    Accessible.description: placeholderText
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: note.activeFocus ? Theme.violet : DashboardPalette.border
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppComboBox {
                    id: picker
                    objectName: "quickTalkAgent"
                    Layout.fillWidth: true
                    model: widget.dash ? widget.dash.quickTalkAgents : null
                    textRole: "text"
                    valueRole: "id"
                    Accessible.name: "Agent"
                    Component.onCompleted: syncPick()
                    onCountChanged: syncPick()
                    function syncPick() {
                        if (widget.dash)
                            currentIndex = Math.max(0, indexOfValue(widget.dash.selectedAgentId))
                    }
                    Connections {
                        target: widget.dash
                        function onAgentsChanged() { picker.syncPick() }
                    }
                    onActivated: widget.dash.selectedAgentId = currentValue
                }
                AppButton {
                    label: "Open chat \u2192"
                    Accessible.name: "Open chat"
                    callback: widget.dash !== null && widget.dash.selectedAgentId !== "" ? function() { widget.openChat() } : null
                }
            }
        }
    }
}
