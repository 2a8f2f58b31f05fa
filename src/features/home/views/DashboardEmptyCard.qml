import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// A widget with nothing to show yet: a grey icon, a title over a short text,
// and an optional action.
DashboardCard {
    id: card
    property string icon
    property string title
    property string body
    property string actionLabel: ""
    signal action()
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    RowLayout {
        width: parent.width
        spacing: 12
        DashboardIcon { Layout.alignment: Qt.AlignTop; name: card.icon; size: 24; color: DashboardPalette.grey }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: DashboardPalette.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                text: card.body
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: DashboardPalette.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        AppButton {
            visible: card.actionLabel !== ""
            variant: "text"
            tint: Theme.violet
            label: card.actionLabel
            font.weight: Font.DemiBold
            callback: function() { card.action() }
        }
    }
}
