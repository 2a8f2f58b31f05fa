import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml

// The card of every agent settings section: the title, an optional grey
// subtitle 4 pixels below it, a 16-pixel gap, then the section's content.
Rectangle {
    id: card
    property string title: ""
    property string subtitle: ""
    default property alias content: body.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.cardColor
    border.color: Theme.cardBorderColor
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 0
        Text {
            Layout.fillWidth: true
            text: card.title
            font: Theme.textFont("titleMedium")
            color: Theme.textColors.titleMedium
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: card.subtitle.length > 0
            text: card.subtitle
            font: Theme.textFont("bodySmall")
            color: "#868E96"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 0
        }
    }
}
