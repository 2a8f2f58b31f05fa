import QtQuick
import QtQuick.Controls
import Corvanell.shared.qml

// The roster's hero: the count line, the title and the line under it, with
// "New agent" at the end. The texts sit in a Column rather than a layout: a
// layout kept the wrapped line at the height of its first, wider layout, so
// on narrow windows its last lines ran out of the hero and were cut off.
SolvaneHero {
    id: hero
    property string eyebrow: ""
    property int widthClass: 2
    property bool dark: Theme.dark
    property color ink: Theme.ink
    property color muted: Theme.ink
    signal newAgent()

    height: widthClass === 0 ? 280 : widthClass === 1 ? 320 : 360
    tone: dark ? "dark" : "light"
    // The roster opens with nothing decoded on the UI thread.
    photoOffThread: true

    Item {
        width: hero.width - 2 * hero.padding
        height: Math.max(heroText.height, newAgent.height)
        Column {
            id: heroText
            width: parent.width - newAgent.width - 16
            spacing: 8
            Label {
                objectName: "rosterEyebrow"
                width: parent.width
                elide: Text.ElideRight
                text: hero.eyebrow
                font.family: "JetBrains Mono"
                font.pixelSize: 9
                font.weight: Font.Medium
                font.letterSpacing: 1.62
                color: hero.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                width: parent.width
                elide: Text.ElideRight
                text: "My agents"
                font.family: "Fraunces"
                font.pixelSize: hero.widthClass === 0 ? 30 : hero.widthClass === 1 ? 38 : 44
                color: hero.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                width: Math.min(parent.width, 460)
                text: "Your team of always-on collaborators. Tap one to chat, or open settings to give them new tools."
                wrapMode: Text.WordWrap
                color: hero.muted
                font.pixelSize: 14
            }
        }
        ButtonBase {
            id: newAgent
            objectName: "newAgentButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            implicitHeight: 40
            text: "New agent"
            leftPadding: 18
            rightPadding: 18
            Accessible.role: Accessible.Button
            Accessible.name: "New agent"
            Accessible.onPressAction: clicked()
            contentItem: Row {
                spacing: 8
                SolvaneIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 16
                    color: hero.dark ? Theme.ink : "white"
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: newAgent.text
                    color: hero.dark ? Theme.ink : "white"
                    font.weight: Font.DemiBold
                }
            }
            background: Rectangle {
                radius: height / 2
                color: hero.dark ? "white" : Theme.ink
            }
            onClicked: hero.newAgent()
        }
    }
}
