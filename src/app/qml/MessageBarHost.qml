import QtQuick

// The app-wide transient message bar: shows each message posted to the
// message bar for a few seconds at the bottom of the window. The bar is built
// the first time a message shows.
Item {
    id: host
    property QtObject source
    property bool dark: false
    property int bottomOffset: 0
    property int displayMs: 4000
    property string text
    property bool used: false
    property real barOpacity: 0
    Behavior on barOpacity { NumberAnimation { duration: 150 } }
    readonly property bool showing: barOpacity > 0 && text.length > 0
    readonly property bool fullyShown: barOpacity === 1

    function show(message: string) {
        text = message
        used = true
        barOpacity = 1
        hideTimer.restart()
    }

    Connections {
        target: host.source
        function onMessageRequested(text) { host.show(text) }
    }
    Timer {
        id: hideTimer
        interval: host.displayMs
        onTriggered: host.barOpacity = 0
    }

    Loader {
        id: barLoader
        active: host.used
        // qmllint disable unqualified
        sourceComponent: Rectangle {
            objectName: "messageBarPanel"
            x: (host.width - width) / 2
            y: host.height - host.bottomOffset - 16 - height
            width: Math.min(host.width - 32, Math.max(280, label.implicitWidth + 40))
            height: label.implicitHeight + 24
            radius: 10
            opacity: host.barOpacity
            visible: opacity > 0
            color: host.dark ? "#F3EEFF" : "#1C1838"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: host.text

            Text {
                id: label
                anchors.fill: parent
                anchors.margins: 12
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                verticalAlignment: Text.AlignVCenter
                text: host.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: host.dark ? "#1C1838" : "#FFFFFF"
                Accessible.ignored: true
            }
        }
        // qmllint enable unqualified
    }
}
