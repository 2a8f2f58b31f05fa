import QtQuick

// The app-wide transient message bar: shows each message posted to the
// message bar for a few seconds at the bottom of the window.
Item {
    id: host
    property QtObject source
    property bool dark: false
    property int bottomOffset: 0
    property int displayMs: 4000
    property string text
    readonly property bool showing: bar.opacity > 0 && text.length > 0
    readonly property bool fullyShown: bar.opacity === 1

    function show(message) {
        text = message
        bar.opacity = 1
        hideTimer.restart()
    }

    Connections {
        target: host.source
        function onMessageRequested(text) { host.show(text) }
    }
    Timer {
        id: hideTimer
        interval: host.displayMs
        onTriggered: bar.opacity = 0
    }

    Rectangle {
        id: bar
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: host.bottomOffset + 16
        width: Math.min(host.width - 32, Math.max(280, label.implicitWidth + 40))
        height: label.implicitHeight + 24
        radius: 10
        opacity: 0
        visible: opacity > 0
        color: host.dark ? "#F3EEFF" : "#1C1838"
        Behavior on opacity { NumberAnimation { duration: 150 } }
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
            wrapMode: Text.WordWrap
            color: host.dark ? "#1C1838" : "#FFFFFF"
            Accessible.ignored: true
        }
    }
}
