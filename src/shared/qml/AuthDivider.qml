import QtQuick
import Corvanell.shared.qml

// A thin line each side of an upper-cased label ("OR").
Item {
    id: d
    property string label: "or"
    width: parent ? parent.width : 300
    implicitHeight: t.implicitHeight + 32
    Accessible.role: Accessible.Separator
    Accessible.name: label
    Rectangle { anchors.verticalCenter: t.verticalCenter; x: 0; width: t.x - 12; height: 1; color: Qt.rgba(1, 1, 1, 0.32) }
    Text {
        id: t
        anchors.centerIn: parent
        text: d.label.toUpperCase()
        font: Theme.font("eyebrow", 0, 2.42)
        color: Theme.textOnDark
    }
    Rectangle { anchors.verticalCenter: t.verticalCenter; x: t.x + t.width + 12; width: d.width - x; height: 1; color: Qt.rgba(1, 1, 1, 0.32) }
}
