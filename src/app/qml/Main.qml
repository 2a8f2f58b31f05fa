import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1100
    height: 760
    visible: true
    title: "Corvanell"

    Label {
        anchors.centerIn: parent
        text: "Corvanell"
        font.pixelSize: 28
        Accessible.name: text
    }
}
