import QtQuick
import Corvanell

// The embedded browser panel that sits above every page, shown while
// `App.browserVisible` holds (the drawer's "Browser" row sets it). Until the
// shared browser is built it shows the "coming soon" page, whose Back hides
// the panel again.
Item {
    id: overlay
    objectName: "browserOverlay"
    visible: App.browserVisible
    Accessible.role: Accessible.Pane
    Accessible.name: "Browser"

    // Nothing below the panel takes the pointer while it shows.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }
    Loader {
        anchors.fill: parent
        active: overlay.visible
        sourceComponent: ComingSoonPage {
            title: "Browser"
            path: "/browser"
            location: "Shared webview for agents"
            offersHome: false
            customBack: true
            onBackRequested: App.browserVisible = false
        }
    }
}
