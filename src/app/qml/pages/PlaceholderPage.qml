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
    // Until the first-run wizard exists, a signed-in user sent to it can sign
    // out from here instead of being stranded.
    readonly property bool offersSignOut: screenName === "OnboardingScreen"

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
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: page.offersSignOut
            sourceComponent: Column {
                spacing: 12
                topPadding: 16
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "First-run setup is not available yet."
                    opacity: 0.7
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    objectName: "signOutButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Sign out"
                    enabled: !signOut.busy
                    Accessible.role: Accessible.Button
                    Accessible.name: "Sign out"
                    onClicked: signOut.trigger()
                    SignOutAction { id: signOut }
                }
            }
        }
    }
}
