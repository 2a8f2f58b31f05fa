import QtQuick
import Corvanell

// The brand hero banner: a background picture, a fading gradient and the
// content at the bottom-start corner.
Item {
    id: hero
    property string tone: "light"          // "light" or "dark"
    property real padding: 24
    property real windowWidth: Window.width > 0 ? Window.width : width
    default property alias content: holder.data
    readonly property string asset: Theme.heroAsset(tone, windowWidth)
    readonly property color baseColor: tone === "dark" ? Theme.night : Theme.linen
    width: parent ? parent.width : 0
    height: 220
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Banner"

    // The picture covers the banner, decoded off the UI thread at about the
    // size it is drawn; the base colour stands in until it is ready.
    Rectangle {
        anchors.fill: parent
        color: hero.baseColor
    }
    BackdropPhoto {
        id: bg
        objectName: "heroPhoto"
        anchors.fill: parent
        windowWidth: hero.windowWidth
        asset: hero.asset
        alignment: hero.tone === "dark" ? -0.2 : 0.4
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
