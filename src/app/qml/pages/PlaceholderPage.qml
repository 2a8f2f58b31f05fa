import QtQuick
import QtQuick.Controls
import Corvanell

// Stands in for a screen that is not built yet: names the screen and its path.
Page {
    id: page
    property string screenName
    property string path
    property string location
    property var arguments: ({})

    title: screenName
    Accessible.role: Accessible.Pane
    Accessible.name: screenName + " " + path
    background: null

    Column {
        anchors.centerIn: parent
        spacing: 8
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.screenName
            font.pixelSize: 24
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.location || page.path
            font.family: "JetBrains Mono"
            opacity: 0.7
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
