pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvanell.features.home

// The next three scheduled automations.
ColumnLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property int count: dash ? dash.upcoming.count : 0
    spacing: 8

    DashboardEmptyCard {
        Layout.fillWidth: true
        visible: widget.count === 0
        icon: "schedule"
        title: "Upcoming"
        body: "Scheduled automations will show up here."
        actionLabel: "Set one up"
        onAction: widget.dash.go("/automation")
    }
    DashboardSectionHeader {
        Layout.fillWidth: true
        visible: widget.count > 0
        icon: "schedule"
        title: "Upcoming"
    }
    DashboardCard {
        Layout.fillWidth: true
        visible: widget.count > 0
        padding: 4
        Column {
            width: parent.width
            Repeater {
                model: widget.dash ? widget.dash.upcoming : null
                delegate: DashboardListRow {
                    required property var model
                    glyph: "schedule"
                    title: model.name
                    subtitle: model.frequency
                    onClicked: widget.dash.go("/automation")
                }
            }
        }
    }
}
