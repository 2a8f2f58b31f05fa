import QtQuick
import Corvanell.shared.qml

// The brand hero banner: a background picture, a fading gradient and the
// content at the bottom-start corner. With `photoOffThread` the picture is
// decoded off the UI thread at about the size it is drawn (BackdropPhoto),
// the base colour standing in until it is ready; without, it is read whole
// as the banner is made.
Item {
    id: hero
    property string tone: "light"          // "light" or "dark"
    property real padding: 24
    property real windowWidth: Window.width > 0 ? Window.width : width
    property bool photoOffThread: false
    default property alias content: holder.data
    readonly property string asset: Theme.heroAsset(tone, windowWidth)
    readonly property color baseColor: tone === "dark" ? Theme.night : Theme.linen
    width: parent ? parent.width : 0
    height: 220
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Banner"

    Image {
        id: bg
        visible: !hero.photoOffThread
        source: hero.photoOffThread ? "" : "qrc:/qt/qml/Corvanell/" + hero.asset
        readonly property real scale_: Math.max(hero.width / Math.max(1, implicitWidth), hero.height / Math.max(1, implicitHeight))
        width: implicitWidth * scale_
        height: implicitHeight * scale_
        x: (hero.width - width) / 2
        y: (hero.height - height) * ((hero.tone === "dark" ? -0.2 : 0.4) + 1) / 2
        smooth: true
    }
    Loader {
        anchors.fill: parent
        active: hero.photoOffThread
        sourceComponent: Item {
            id: photoArea
            // The banner: the parent of this picture's loader.
            readonly property var host: parent ? parent.parent : null
            Rectangle {
                anchors.fill: parent
                color: photoArea.host ? photoArea.host.baseColor : "transparent"
            }
            BackdropPhoto {
                objectName: "heroPhoto"
                anchors.fill: parent
                windowWidth: photoArea.host ? photoArea.host.windowWidth : width
                asset: photoArea.host ? photoArea.host.asset : ""
                alignment: photoArea.host && photoArea.host.tone === "dark" ? -0.2 : 0.4
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(hero.baseColor.r, hero.baseColor.g, hero.baseColor.b, 0) }
            GradientStop { position: 0.7; color: Qt.rgba(hero.baseColor.r, hero.baseColor.g, hero.baseColor.b, hero.tone === "dark" ? 0.55 : 0.45) }
            GradientStop { position: 1; color: hero.baseColor }
        }
    }
    // The content (a row or column) sits at the bottom-start corner.
    Item {
        id: holder
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: hero.padding
        anchors.bottomMargin: hero.padding
        width: childrenRect.width
        height: childrenRect.height
    }
}
