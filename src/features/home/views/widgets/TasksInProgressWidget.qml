pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvanell.features.home

// Up to five delegated tasks still open; each opens the delegate's chat.
ColumnLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property int count: dash ? dash.tasks.count : 0
    spacing: 8

    DashboardEmptyCard {
        Layout.fillWidth: true
        visible: widget.count === 0
        icon: "hourglass"
        title: "Work in progress"
        body: "Cross-agent delegations show up here while they run."
    }
    DashboardSectionHeader {
        Layout.fillWidth: true
        visible: widget.count > 0
        icon: "hourglass"
        title: "Work in progress"
    }
    DashboardCard {
        Layout.fillWidth: true
        visible: widget.count > 0
        padding: 4
        Column {
            width: parent.width
            Repeater {
                model: widget.dash ? widget.dash.tasks : null
                delegate: DashboardListRow {
                    required property var model
                    glyph: model.status === "accepted" ? "hourglass" : "pending"
                    iconColor: DashboardPalette.orange
                    title: model.title
                    subtitle: model.subtitle
                    trailing: model.age
                    onClicked: widget.dash.push("/chat/" + model.toAgentId)
                }
            }
        }
    }
}
