pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.features.home

// The counts of the last inbox triage; opens the triage screen.
ColumnLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property bool hasBatch: dash ? dash.inboxHasBatch : false
    spacing: 8

    DashboardEmptyCard {
        Layout.fillWidth: true
        visible: !widget.hasBatch
        icon: "inbox"
        title: "Inbox triage"
        body: widget.dash ? widget.dash.inboxEmptyBody : ""
        actionLabel: "Open triage"
        onAction: widget.dash.push("/triage")
    }
    DashboardSectionHeader {
        Layout.fillWidth: true
        visible: widget.hasBatch
        icon: "inbox"
        title: "Inbox triage"
        actionLabel: "Open"
        onAction: widget.dash.push("/triage")
    }
    Item {
        Layout.fillWidth: true
        visible: widget.hasBatch
        implicitHeight: summaryCard.implicitHeight
        DashboardCard {
            id: summaryCard
            width: parent.width
            Column {
                width: parent.width
                spacing: 4
                Label {
                    width: parent.width
                    text: widget.dash ? widget.dash.inboxSummary : ""
                    wrapMode: Text.WordWrap
                    font.pixelSize: 15
                    color: DashboardPalette.text
                }
                Label {
                    text: widget.dash ? widget.dash.inboxLastRun : ""
                    font.pixelSize: 12
                    color: DashboardPalette.grey
                }
            }
        }
        AbstractButton {
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: widget.dash ? widget.dash.inboxSummary : ""
            Accessible.description: widget.dash ? widget.dash.inboxLastRun : ""
            onClicked: widget.dash.push("/triage")
        }
    }
}
