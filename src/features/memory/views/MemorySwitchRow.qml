import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// A titled row with a subtitle and a switch; `toggled` carries the new value.
RowLayout {
    id: row
    property string title
    property string subtitle
    property bool checked
    signal toggled(bool value)
    spacing: 12
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: row.title
            font: Theme.textFont("titleSmall")
            color: Theme.textColors.titleSmall
            Accessible.ignored: true
        }
        Text {
            Layout.fillWidth: true
            text: row.subtitle
            wrapMode: Text.WordWrap
            font: Theme.textFont("bodySmall")
            color: "#868E96"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Switch {
        checked: row.checked
        Accessible.name: row.title
        onToggled: row.toggled(checked)
    }
}
