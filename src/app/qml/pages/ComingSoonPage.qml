import QtQuick
import Corvanell.shared.qml

// The one page every destination that is not built yet shows: the brand
// glyph, the destination's title and a way back (the app bar's Back, which
// pops or goes home, and "Go home").
Rectangle {
    id: page
    property string screenName
    property string title
    property string path
    property string location
    property var arguments: ({})
    // Where the page stands outside the router's stack, its Back asks its
    // holder (`backRequested`) instead of popping or going home.
    property bool customBack: false
    property bool offersHome: path !== "/home"

    readonly property bool dark: Theme.dark
    readonly property color ink: dark ? Theme.textOnDark : Theme.ink
    readonly property color muted: dark ? Theme.textOnDarkMuted : Theme.textMuted
    readonly property color accent: dark ? Theme.sun : Theme.violet
    readonly property color hairline: dark ? Theme.lineDark : Theme.line
    // The chrome's menu button sits over the top-left corner where no rail shows.
    readonly property bool menuShown: App.widthClass(width) < 2
    readonly property bool atHome: path === "/home"
    signal backRequested()

    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Item {
        id: appBar
        width: parent.width
        height: 64
        BrandIconButton {
            id: backButton
            x: page.menuShown && !page.customBack ? 60 : 8
            anchors.verticalCenter: parent.verticalCenter
            visible: page.customBack || !page.atHome || App.canPop()
            name: "Back"
            iconName: "arrow"
            iconRotation: 180
            tint: page.ink
            onActivated: {
                if (page.customBack) page.backRequested()
                else App.smartBack("/home")
            }
        }
        Text {
            anchors.left: backButton.visible ? backButton.right : parent.left
            anchors.leftMargin: backButton.visible ? 12 : (page.menuShown ? 72 : 20)
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            elide: Text.ElideRight
            font: Theme.font("xl")
            color: page.ink
            Accessible.ignored: true
        }
    }

    Rectangle {
        id: card
        objectName: "comingSoonCard"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(appBar.height + 8, (parent.height - height) / 2)
        width: Math.min(460, parent.width - 32)
        height: body.implicitHeight + 56
        radius: 20
        color: page.dark ? Theme.withOpacity(Theme.deepViolet, 0.55) : Theme.paper
        border.width: 1
        border.color: page.hairline

        Column {
            id: body
            x: 28
            y: 28
            width: parent.width - 56
            spacing: 14

            SolvaneGlyph {
                size: 56
                Accessible.ignored: true
                Binding on tint {
                    when: page.dark
                    value: page.ink
                }
            }
            Text {
                text: "COMING SOON"
                font: Theme.font("eyebrow", 0, 2.42)
                color: page.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: "Coming soon"
            }
            Text {
                objectName: "comingSoonTitle"
                width: parent.width
                text: page.title
                wrapMode: Text.Wrap
                font: Theme.displayFont(34)
                color: page.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                text: page.title + " is on its way. Everything else in Corvanell works in the meantime."
                wrapMode: Text.Wrap
                font: Theme.font("md")
                lineHeight: 1.3
                color: page.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                width: parent.width
                text: page.location || page.path
                elide: Text.ElideMiddle
                font: Theme.font("xsMono")
                color: page.muted
                opacity: 0.8
                Accessible.ignored: true
            }
            Item { width: 1; height: 4 }
            AppButton {
                visible: page.offersHome
                label: "Go home"
                callback: () => App.go("/home")
            }
        }
    }
}
