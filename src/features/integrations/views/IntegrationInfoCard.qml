import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.integrations

// A card at the top of the integrations screen: an icon, a bold title, a
// text, an optional bold note, and its buttons in a row at the end.
Rectangle {
    id: card
    property string iconName
    property string title
    property string text
    property string note: ""
    // A short count after the title ("1 / 3 connected"); none when empty.
    property string count: ""
    default property alias buttons: buttonRow.data
    implicitHeight: column.implicitHeight + 32
    radius: Theme.cardRadius
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            IntegrationGlyph { name: card.iconName; color: Theme.primary }
            Text {
                Layout.fillWidth: true
                text: card.title
                wrapMode: Text.WordWrap
                font: Theme.textFont("titleSmall")
                color: Theme.textColors.titleSmall
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                visible: card.count !== ""
                text: card.count
                font: Theme.textFont("labelMedium")
                color: "#00B894"
                Accessible.role: Accessible.StaticText
                Accessible.name: card.title + ": " + text
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.text
            wrapMode: Text.WordWrap
            font: Theme.textFont("bodyMedium")
            color: Theme.textColors.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            visible: card.note !== ""
            text: card.note
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            font.weight: Font.Bold
            color: Theme.textColors.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Flow {
            id: buttonRow
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
