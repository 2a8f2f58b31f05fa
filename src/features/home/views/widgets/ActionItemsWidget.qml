pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.features.home

// The three newest open action items; opens the task list.
ColumnLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property int open: dash ? dash.openActionCount : 0
    spacing: 8

    DashboardEmptyCard {
        Layout.fillWidth: true
        visible: widget.open === 0
        icon: "checklist"
        title: "Action items"
        body: "Your AI extracts to-dos from triaged emails and chat. Run a triage or chat with an agent to populate this."
        actionLabel: "Open tasks"
        onAction: widget.dash.push("/tasks")
    }
    DashboardSectionHeader {
        Layout.fillWidth: true
        visible: widget.open > 0
        icon: "checklist"
        title: "Action items"
        actionLabel: widget.open <= 3 ? "Open" : "See all"
        onAction: widget.dash.push("/tasks")
    }
    DashboardCard {
        Layout.fillWidth: true
        visible: widget.open > 0
        padding: 4
        Column {
            width: parent.width
            Repeater {
                model: widget.dash ? widget.dash.actionItems : null
                delegate: DashboardListRow {
                    required property var model
                    glyph: model.source === "email" ? "mail" : "chat"
                    title: model.text
                    subtitle: model.sourceLabel
                    trailing: model.age
                    onClicked: widget.dash.push("/tasks")
                }
            }
            Label {
                visible: widget.open > 3
                leftPadding: 8
                text: "+" + (widget.open - 3) + " more"
                font.pixelSize: 12
                color: DashboardPalette.grey
            }
        }
    }
}
