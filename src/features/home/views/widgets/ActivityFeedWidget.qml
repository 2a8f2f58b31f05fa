pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvanell.features.home

// The five newest hand-overs of work between agents.
ColumnLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property int count: dash ? dash.activity.count : 0
    spacing: 8

    DashboardEmptyCard {
        Layout.fillWidth: true
        visible: widget.count === 0
        icon: "history"
        title: "Activity feed"
        body: "Past-tense actions your agents took will land here."
    }
    DashboardSectionHeader {
        Layout.fillWidth: true
        visible: widget.count > 0
        icon: "history"
        title: "Activity"
    }
    DashboardCard {
        Layout.fillWidth: true
        visible: widget.count > 0
        padding: 4
        Column {
            width: parent.width
            Repeater {
                model: widget.dash ? widget.dash.activity : null
                delegate: DashboardListRow {
                    required property var model
                    tappable: false
                    glyph: model.status === "requested" ? "hourglass" : model.status === "accepted" ? "flash"
                        : model.status === "completed" ? "checkCircle" : "block"
                    iconColor: model.status === "requested" ? DashboardPalette.grey
                             : model.status === "accepted" ? DashboardPalette.violet
                             : model.status === "completed" ? DashboardPalette.green : DashboardPalette.coral
                    title: model.headline
                    subtitle: model.task
                    trailing: model.age
                }
            }
        }
    }
}
