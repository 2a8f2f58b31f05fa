import QtQuick
import QtQuick.Controls
import Corvanell.shared.qml

// Shown for a location that no route matches.
Page {
    id: page
    property string location
    Accessible.role: Accessible.Pane
    Accessible.name: "Page not found"
    background: null

    Column {
        anchors.centerIn: parent
        spacing: 12
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Page not found"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nothing lives at " + page.location
            opacity: 0.7
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Go home"
            callback: function() { App.go("/home") }
        }
    }
}
