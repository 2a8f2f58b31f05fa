pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.features.home

// Spend, messages and active schedules, side by side.
RowLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    spacing: 12

    component StatCard: AbstractButton {
        id: stat
        property string glyph
        property string label
        property string value
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 84
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: label + ": " + value
        background: Rectangle {
            radius: 12
            color: stat.hovered ? DashboardPalette.tint(DashboardPalette.violet, 0.08) : DashboardPalette.card
            border.width: 1
            border.color: DashboardPalette.border
        }
        contentItem: Column {
            padding: 12
            spacing: 4
            DashboardIcon { name: stat.glyph; size: 20; color: DashboardPalette.violet }
            Label { text: stat.label; font.pixelSize: 12; color: DashboardPalette.grey }
            Label { text: stat.value; font.pixelSize: 17; font.weight: Font.DemiBold; color: DashboardPalette.text }
        }
    }

    StatCard {
        glyph: "payments"
        label: "Spend"
        value: widget.dash ? widget.dash.spendText : ""
        onClicked: widget.dash.push("/analytics")
    }
    StatCard {
        glyph: "chat"
        label: "Messages"
        value: widget.dash ? widget.dash.messagesText : ""
        onClicked: widget.dash.push("/analytics")
    }
    StatCard {
        glyph: "schedule"
        label: "Schedules"
        value: widget.dash ? String(widget.dash.scheduleCount) : ""
        onClicked: widget.dash.go("/automation")
    }
}
