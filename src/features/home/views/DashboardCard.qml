import QtQuick
import Corvanell.features.home

// A dashboard card: the theme's card, or a tint of `tint` when one is given.
Rectangle {
    id: card
    default property alias content: holder.data
    property color tint: "transparent"
    property real padding: 12
    readonly property bool tinted: tint.a > 0
    implicitHeight: holder.childrenRect.height + 2 * padding
    radius: 12
    color: tinted ? DashboardPalette.tint(tint, 0.08) : DashboardPalette.card
    border.width: 1
    border.color: tinted ? DashboardPalette.tint(tint, 0.25) : DashboardPalette.border

    Item {
        id: holder
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: childrenRect.height
    }
}
