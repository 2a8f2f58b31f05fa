pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvanell.features.home

// Agents at or over the warning share of a spend cap, highest first; nothing
// at all (no height of its own) while every agent is under it.
Item {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property int count: dash ? dash.spendAlerts.count : 0
    readonly property bool exceeded: dash ? dash.spendExceeded : false
    readonly property color tone: exceeded ? DashboardPalette.coral : DashboardPalette.amber
    implicitHeight: count > 0 ? column.implicitHeight : 0
    visible: count > 0

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8

        DashboardSectionHeader {
            Layout.fillWidth: true
            icon: widget.exceeded ? "block" : "wallet"
            iconColor: widget.tone
            title: widget.exceeded ? "Cost cap reached" : "Approaching cost cap"
        }
        DashboardCard {
            Layout.fillWidth: true
            tint: widget.tone
            padding: 4
            Column {
                width: parent.width
                Repeater {
                    model: widget.dash ? widget.dash.spendAlerts : null
                    delegate: DashboardListRow {
                        required property var model
                        glyph: model.exceeded ? "block" : "warning"
                        iconColor: model.exceeded ? DashboardPalette.coral : DashboardPalette.amber
                        title: model.name
                        subtitle: model.detail
                        onClicked: widget.dash.push("/agents/" + model.agentId)
                    }
                }
            }
        }
    }
}
