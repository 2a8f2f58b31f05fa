pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml

// The app's drop-down: a filled field in the theme's input colours with a
// chevron, and a menu on the card colour whose rows follow the theme.
// Works with a JS array, a list of objects (`textRole`) or a list model.
// Give `Accessible.name` the field's label; each row's name is its text.
T.ComboBox {
    id: control
    // Rows of the default menu: one line, cut with an ellipsis.
    readonly property color textColor: Theme.textColors.bodyLarge
    readonly property color mutedColor: Theme.dark ? Theme.textOnDarkMuted : Theme.textMuted

    // The text of the row at `index` of any kind of model.
    function textOf(item) {
        if (item === undefined || item === null)
            return ""
        if (textRole && typeof item === "object")
            return item[textRole] !== undefined ? String(item[textRole]) : ""
        return String(item)
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14 + (indicator ? indicator.width + 6 : 0)
    topPadding: 10
    bottomPadding: 10
    opacity: enabled ? 1 : 0.38
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.ComboBox
    Accessible.description: displayText

    delegate: T.ItemDelegate {
        id: row
        required property var model
        required property int index
        readonly property string label: control.textRole
            ? (Array.isArray(control.model) ? control.textOf(row.model.modelData) : control.textOf(row.model))
            : control.textOf(row.model.modelData)
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
        leftPadding: 14
        rightPadding: 14
        topPadding: 8
        bottomPadding: 8
        text: label
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        Accessible.role: Accessible.ListItem
        Accessible.name: label
        contentItem: Text {
            text: row.label
            textFormat: Text.PlainText
            font: Theme.textFont("bodyLarge")
            color: control.currentIndex === row.index ? Theme.primary : control.textColor
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: row.highlighted || row.hovered ? Theme.withOpacity(Theme.primary, Theme.dark ? 0.16 : 0.10)
                                                 : "transparent"
        }
    }

    indicator: VectorImage {
        x: control.width - width - 14
        y: (control.height - height) / 2
        width: 18
        height: 18
        rotation: control.popup.visible ? 180 : 0
        readonly property color tint: control.mutedColor
        svg: "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='M6 9l6 6 6-6' fill='none' stroke='rgb("
             + Math.round(tint.r * 255) + "," + Math.round(tint.g * 255) + "," + Math.round(tint.b * 255)
             + ")' stroke-opacity='" + tint.a + "' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/></svg>"
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: Theme.textFont("bodyLarge")
        color: control.textColor
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 44
        radius: Theme.inputRadius
        color: Theme.inputFill
        border.width: control.visualFocus || control.popup.visible ? 2 : 1
        border.color: control.visualFocus || control.popup.visible ? Theme.inputFocusedBorder : Theme.cardBorderColor
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height > 0 ? control.Window.height - 32 : 400)
        topPadding: 6
        bottomPadding: 6
        padding: 0

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: control.Accessible.name
        }

        background: Rectangle {
            radius: 12
            color: Theme.cardColor
            border.width: 1
            border.color: Theme.cardBorderColor
        }
    }
}
