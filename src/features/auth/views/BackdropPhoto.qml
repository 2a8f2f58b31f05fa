import QtQuick
import Corvanell

// The backdrop photograph chosen by width class, covering the area, centred
// left to right and placed vertically at `alignment` (-1 top .. 1 bottom).
Item {
    id: p
    property real alignment: 0
    property real windowWidth: width
    readonly property string asset: Theme.backdropAsset(windowWidth)
    clip: true
    Image {
        id: img
        objectName: "backdropImage"
        source: "qrc:/qt/qml/Corvanell/" + p.asset
        readonly property real k: Math.max(p.width / Math.max(1, implicitWidth), p.height / Math.max(1, implicitHeight))
        width: implicitWidth * k
        height: implicitHeight * k
        x: (p.width - width) / 2
        y: (p.height - height) * (p.alignment + 1) / 2
        smooth: true
        asynchronous: false
    }
}
