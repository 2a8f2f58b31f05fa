import QtQuick
import Corvanell.shared.qml

// A circular avatar: initials on a colour, or a photo (base64 text); an
// optional presence dot.
Item {
    id: w
    property string name: ""
    property real size: 40
    property color color: "transparent"   // transparent: the colour of the name
    property bool online: false
    property string photo: ""
    readonly property string photoUrl: Theme.avatarPhotoUrl(photo)
    readonly property string initials: Theme.avatarInitials(name)
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name.length > 0 ? name : "Avatar"

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: w.color.a > 0 ? w.color : Theme.avatarColor(w.name)
        // The initials show until the photo is ready (it is decoded off
        // the UI thread).
        Text {
            objectName: "initials"
            anchors.centerIn: parent
            visible: !picture.ready
            text: w.initials
            color: "white"
            font.family: "Inter"
            font.pixelSize: Math.max(1, 0.4 * w.size)
            font.weight: 600
        }
        // Drawn inside the circle; a rounded Rectangle's clip is square.
        CircleImage {
            id: picture
            objectName: "photo"
            anchors.fill: parent
            visible: ready
            source: w.photoUrl
        }
    }
    Rectangle {
        visible: w.online
        width: 0.3 * w.size
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "#00B894"
        border.width: 2
        border.color: Theme.pageBackground
    }
}
