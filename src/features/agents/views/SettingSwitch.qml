import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml

// One switch row of the agent settings: a title, a grey subtitle and the
// switch at the end. `toggled(on)` reports a flip; `checked` follows the owner.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    signal toggled(bool on)
    Layout.fillWidth: true
    implicitHeight: Math.max(texts.implicitHeight, sw.implicitHeight) + 12

    ColumnLayout {
        id: texts
        anchors.left: parent.left
        anchors.right: sw.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font: Theme.textFont("bodyLarge")
            color: Theme.onSurface
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: row.subtitle.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            font: Theme.textFont("bodySmall")
            color: "#868E96"
            wrapMode: Text.WordWrap
        }
    }
    AppSwitch {
        id: sw
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        onToggled: {
            const on = checked
            checked = Qt.binding(() => row.checked)
            row.toggled(on)
        }
        Accessible.name: row.title
    }
}
