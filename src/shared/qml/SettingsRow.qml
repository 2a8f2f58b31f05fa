import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// One row of a settings card: an icon, a title, an optional subtitle and
// whatever the row puts at its end (a chevron, a control). Tappable unless
// `tappable` is off; then it reads as plain text.
AbstractButton {
    id: row
    property string iconName
    property color iconColor: "#868E96"
    property string title
    property string subtitle
    property color titleColor: Theme.textColors.bodyLarge
    property color subtitleColor: "#868E96"
    property bool chevron: false
    property bool tappable: true
    default property alias trailing: trailingHolder.data

    implicitWidth: 320
    implicitHeight: Math.max(56, content.implicitHeight + 20)
    leftPadding: 8
    rightPadding: 8
    hoverEnabled: tappable
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (row.tappable) row.clicked()
    Keys.onReturnPressed: if (row.tappable) row.clicked()
    Keys.onEnterPressed: if (row.tappable) row.clicked()

    background: Rectangle {
        color: row.tappable && (row.hovered || row.down) ? Qt.rgba(0x86 / 255, 0x8E / 255, 0x96 / 255, row.down ? 0.16 : 0.08)
                                                         : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: "#6C5CE7"
        radius: 8
    }
    // A plain child, not the content item: the trailing holder has an id.
    data: RowLayout {
        id: content
        x: row.leftPadding
        width: row.width - row.leftPadding - row.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16
        SettingsIcon {
            visible: row.iconName.length > 0
            Layout.leftMargin: 4
            name: row.iconName
            color: row.iconColor
            size: 22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font: Theme.textFont("bodyLarge")
                color: row.titleColor
                Accessible.ignored: true
            }
            Text {
                visible: row.subtitle.length > 0
                Layout.fillWidth: true
                text: row.subtitle
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodySmall")
                color: row.subtitleColor
                Accessible.ignored: true
            }
        }
        Item {
            id: trailingHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            visible: children.length > 0
        }
        SettingsIcon {
            visible: row.chevron
            name: "chevron"
            size: 18
        }
    }
}
