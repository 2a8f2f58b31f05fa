import QtQuick
import QtQuick.Controls
import Corvanell.shared.qml

// Shown when a navigation is redirected more times in a row than allowed.
Page {
    id: page
    property string location
    property string message
    Accessible.role: Accessible.Pane
    Accessible.name: "Navigation error"
    background: null

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Something went wrong while opening this page"
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.message
            wrapMode: Text.WordWrap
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
