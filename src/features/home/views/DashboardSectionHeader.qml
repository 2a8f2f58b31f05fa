import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// A widget's heading: a violet icon, the title, and an optional action.
RowLayout {
    id: header
    property string icon
    property color iconColor: DashboardPalette.violet
    property string title
    property string actionLabel: ""
    signal action()
    spacing: 8

    DashboardIcon { name: header.icon; size: 20; color: header.iconColor }
    Label {
        Layout.fillWidth: true
        text: header.title
        elide: Text.ElideRight
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: DashboardPalette.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    AppButton {
        visible: header.actionLabel !== ""
        variant: "text"
        tint: Theme.violet
        label: header.actionLabel
        font.weight: Font.DemiBold
        callback: function() { header.action() }
        Accessible.name: header.title + ": " + header.actionLabel
    }
}
