import QtQuick
import Corvanell.shared.qml

// The agent avatar disc with its gap ring and status ring.
Item {
    id: avatar
    property string name: ""
    property real size: 40
    property string status: "online"   // online, idle, offline
    property string tone: Theme.dark ? "dark" : "light"
    property url photo: ""
    readonly property string initials: Theme.agentInitials(name)
    readonly property var disc: Theme.agentDisc(name)
    readonly property real ringWidth: Theme.agentRingWidth(size)
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name.length > 0 ? name : "Agent"

    // Status ring (outer), then the gap ring, then the disc.
    Rectangle {
        anchors.centerIn: parent
        width: avatar.size + 2 * (avatar.ringWidth + 2)
        height: width
        radius: width / 2
        color: Theme.agentStatusColor(avatar.status)
    }
    Rectangle {
        anchors.centerIn: parent
        width: avatar.size + 4
        height: width
        radius: width / 2
        color: Theme.agentGapColor(avatar.tone)
    }
    Rectangle {
        id: base
        anchors.fill: parent
        radius: width / 2
        color: avatar.disc.base
        clip: true
        Rectangle {
            width: avatar.size * 0.46
            height: width
            radius: width / 2
            x: (avatar.size - width) / 2
            y: avatar.size * 0.14
            color: avatar.disc.highlight
            opacity: 0.9
        }
        // Drawn inside the circle; the disc's clip is square. The initials
        // show until the photo is ready (it is decoded off the UI thread),
        // and stay when it gives no picture.
        CircleImage {
            id: picture
            objectName: "photo"
            anchors.fill: parent
            visible: ready
            source: avatar.photo
        }
        Text {
            id: label
            objectName: "initials"
            visible: !picture.ready
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 0
            text: avatar.initials
            font: Theme.displayFont(Theme.agentInitialsFontSize(avatar.initials, avatar.size), 500, true,
                                    -0.02 * (avatar.initials.length === 1 ? 0.46 : 0.36) * avatar.size)
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize
            color: Theme.cream
            style: Text.Raised
            styleColor: avatar.disc.shade
        }
    }
}
