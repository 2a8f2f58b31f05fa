import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.features.home

// One line of a widget's list: an icon, a title over a subtitle, an optional
// trailing text and, when it can be tapped, a chevron.
ItemDelegate {
    id: row
    property string glyph
    property color iconColor: DashboardPalette.grey
    property string title
    property string subtitle: ""
    property int subtitleLines: 1
    property string trailing: ""
    property bool tappable: true
    width: parent ? parent.width : 0
    padding: 6
    hoverEnabled: tappable
    enabled: true
    Accessible.name: title
    Accessible.description: subtitle
    background: Rectangle {
        radius: 8
        color: row.tappable && row.hovered ? DashboardPalette.tint(DashboardPalette.grey, 0.12) : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        DashboardIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: row.glyph; size: 20; color: row.iconColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.Medium
                color: DashboardPalette.text
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                elide: Text.ElideRight
                wrapMode: row.subtitleLines > 1 ? Text.WrapAnywhere : Text.NoWrap
                maximumLineCount: row.subtitleLines
                font.pixelSize: 12
                color: DashboardPalette.muted
            }
        }
        Label {
            visible: row.trailing !== ""
            text: row.trailing
            font.pixelSize: 12
            color: DashboardPalette.muted
        }
        DashboardIcon { visible: row.tappable && row.trailing === ""; name: "chevron"; size: 18; color: DashboardPalette.grey }
    }
}
