import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell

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
    Button {
        id: actionButton
        visible: header.actionLabel !== ""
        flat: true
        contentItem: Label {
            text: actionButton.text
            color: Theme.violet
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        text: header.actionLabel
        Accessible.name: header.title + ": " + header.actionLabel
        onClicked: header.action()
    }
}
