pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// The current brief (or an invitation to generate one); the whole card
// opens the briefings.
Item {
    id: widget
    property DashboardWidgetsModel dash: null
    readonly property string kind: dash ? dash.briefKind : "none"
    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: DashboardPalette.tint(Theme.primaryContainer.a > 0 ? Theme.primaryContainer : Theme.primary, 0.45)
        border.width: 1
        border.color: DashboardPalette.tint(Theme.primary, 0.25)
    }
    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            DashboardIcon {
                size: 20
                color: Theme.primary
                name: widget.kind === "morning" ? "sunny" : widget.kind === "evening" ? "night"
                    : widget.kind === "onDemand" ? "flash" : "summarize"
            }
            Label {
                Layout.fillWidth: true
                text: widget.dash ? widget.dash.briefLabel : ""
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.primary
            }
            DashboardIcon { name: "chevron"; size: 18; color: Theme.primary }
        }
        Label {
            Layout.fillWidth: true
            text: widget.dash ? widget.dash.briefText : ""
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            color: DashboardPalette.text
        }
        Repeater {
            model: widget.dash ? widget.dash.briefItems : null
            delegate: Label {
                required property string title
                Layout.fillWidth: true
                text: "\u2022  " + title
                elide: Text.ElideRight
                maximumLineCount: 1
                color: DashboardPalette.text
            }
        }
        Label {
            visible: text !== ""
            text: widget.dash ? widget.dash.briefMore : ""
            font.pixelSize: 12
            color: DashboardPalette.muted
        }
    }
    AbstractButton {
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: widget.dash ? widget.dash.briefLabel : "Today's brief"
        Accessible.description: widget.dash ? widget.dash.briefText : ""
        onClicked: if (widget.dash) widget.dash.push("/briefings")
    }
}
