pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Corvanell.features.home

// What cascade routing saved this month, with the share of each model tier.
Item {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property bool hasRouting: dash ? dash.hasRouting : false
    implicitHeight: card.implicitHeight

    DashboardCard {
        id: card
        width: parent.width
        Column {
            width: parent.width
            spacing: 6
            Row {
                spacing: 8
                DashboardIcon { name: "trendingDown"; size: 20; color: DashboardPalette.violet }
                Label {
                    text: "Smart routing saved"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: DashboardPalette.text
                }
            }
            Label {
                objectName: "savingsAmount"
                text: widget.dash ? widget.dash.savingsText : ""
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: DashboardPalette.text
            }
            Label {
                width: parent.width
                text: widget.dash ? widget.dash.savingsNote : ""
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: DashboardPalette.grey
            }
            // The tier bar: one segment per tier that took turns.
            Row {
                id: bar
                visible: widget.hasRouting
                width: parent.width
                height: 6
                Repeater {
                    model: widget.dash ? widget.dash.tierSegments : null
                    delegate: Rectangle {
                        required property var model
                        width: bar.width * model.fraction
                        height: bar.height
                        radius: 3
                        color: model.color
                    }
                }
            }
            Flow {
                visible: widget.hasRouting
                width: parent.width
                spacing: 12
                Repeater {
                    model: widget.dash ? widget.dash.tierLegend : null
                    delegate: Row {
                        required property var model
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8; height: 8; radius: 4
                            color: parent.model.color
                        }
                        Label {
                            text: parent.model.text
                            font.pixelSize: 11
                            color: DashboardPalette.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
    AbstractButton {
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: "Smart routing saved " + (widget.dash ? widget.dash.savingsText : "")
        Accessible.description: widget.dash ? widget.dash.savingsNote : ""
        onClicked: if (widget.dash) widget.dash.push("/analytics")
    }
}
