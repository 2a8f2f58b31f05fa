pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.features.home

// Every tool call waiting for the user, oldest first; each opens its chat,
// where it is answered.
ColumnLayout {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property int count: dash ? dash.approvals.count : 0
    spacing: 8

    DashboardCard {
        Layout.fillWidth: true
        visible: widget.count === 0
        Accessible.role: Accessible.StaticText
        Accessible.name: "All clear — nothing waiting on you."
        RowLayout {
            width: parent.width
            spacing: 10
            DashboardIcon { name: "checkCircle"; size: 22; color: DashboardPalette.green }
            Label {
                Layout.fillWidth: true
                text: "All clear — nothing waiting on you."
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: DashboardPalette.text
            }
        }
    }

    RowLayout {
        visible: widget.count > 0
        Layout.fillWidth: true
        spacing: 8
        DashboardIcon { name: "priority"; size: 20; color: DashboardPalette.amber }
        Label {
            text: "Needs your attention"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: DashboardPalette.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            implicitWidth: Math.max(22, pill.implicitWidth + 12)
            implicitHeight: 20
            radius: 10
            color: DashboardPalette.amber
            Label {
                id: pill
                anchors.centerIn: parent
                text: widget.count
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: "#15145A"
                Accessible.role: Accessible.StaticText
                Accessible.name: "Pending approvals: " + widget.count
            }
        }
        Item { Layout.fillWidth: true }
    }
    DashboardCard {
        visible: widget.count > 0
        Layout.fillWidth: true
        tint: DashboardPalette.amber
        padding: 4
        Column {
            width: parent.width
            Repeater {
                model: widget.dash ? widget.dash.approvals : null
                delegate: DashboardListRow {
                    required property var model
                    glyph: "warning"
                    iconColor: DashboardPalette.amber
                    title: model.title
                    subtitle: model.input
                    subtitleLines: 2
                    onClicked: widget.dash.push("/chat/" + model.agentId)
                }
            }
        }
    }
}
