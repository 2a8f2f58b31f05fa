import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml

// A card of the settings screen: its rows laid out top to bottom.
Rectangle {
    id: card
    default property alias rows: column.data
    property int padding: 8
    implicitHeight: column.implicitHeight + 2 * padding
    radius: Theme.cardRadius
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
