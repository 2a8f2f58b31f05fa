import QtQuick
import Corvanell.shared.qml
import Corvanell.features.auth

// Landing page of a signed-out user: backdrop, brand and the two ways on.
// Three layouts by window width; it holds no state.
Rectangle {
    id: screen
    color: Theme.ink
    readonly property string layoutName: Theme.widthClass(width)
    readonly property string backdropAsset: photo.asset
    // What the layouts read: their loaders build them outside this file's
    // context, so they reach the screen through `host`.
    readonly property alias backdropPhoto: photo
    Accessible.role: Accessible.Pane
    Accessible.name: "Welcome"

    function signUp() { App.go("/login?signup=true") }
    function signIn() { App.go("/login") }

    BackdropPhoto {
        id: photo
        anchors.fill: parent
        alignment: screen.layoutName === "mobile" ? 0.3 : screen.layoutName === "tablet" ? 0.36 : 0.2
    }
    ContrastScrim { anchors.fill: parent }

    // Only the layout of the current width class is built, and none before
    // the screen has its width. Whether to build one is worked out from the
    // width itself: read through `layoutName`, a new width could reach a
    // loader before its class has followed (the narrow layout was built,
    // then dropped, as the screen first took its width).
    // Mobile
    Loader {
        objectName: "mobileLayout"
        visible: screen.layoutName === "mobile"
        active: screen.width > 0 && Theme.widthClass(screen.width) === "mobile"
        anchors.fill: parent
        anchors.margins: 20
        sourceComponent: Column {
            id: mobile
            // The screen: the parent of this layout's loader.
            readonly property var host: parent ? parent.parent : null
            spacing: 28
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                LogoChip { size: 56; anchors.horizontalCenter: parent.horizontalCenter }
                Wordmark { size: 20; anchors.horizontalCenter: parent.horizontalCenter }
            }
            AuthGlassCard {
                width: parent.width
                height: implicitHeight
                backdrop: mobile.host ? mobile.host.backdropPhoto : null
                Column {
                    width: parent.width
                    spacing: 16
                    Eyebrow { spacingBase: 11 }
                    EditorialHeadline { size: 32 }
                    AuthPrimaryButton { width: parent.width; implicitHeight: 54; label: "Get started"; callback: mobile.host ? mobile.host.signUp : null }
                    AuthGhostButton { width: parent.width; implicitHeight: 50; label: "I already have an account"; callback: mobile.host ? mobile.host.signIn : null }
                }
            }
        }
    }

    // Tablet
    Loader {
        objectName: "tabletLayout"
        visible: screen.layoutName === "tablet"
        active: screen.width > 0 && Theme.widthClass(screen.width) === "tablet"
        anchors.fill: parent
        anchors.margins: 28
        sourceComponent: Item {
            id: tablet
            // The screen: the parent of this layout's loader.
            readonly property var host: parent ? parent.parent : null
            // The brand on the left, the way in on the right, each centred
            // on the bar's height, at whole pixels and whole widths.
            Item {
                id: tabletBar
                width: parent.width
                height: Math.max(tabletBrand.height, tabletSignIn.height)
                Row {
                    id: tabletBrand
                    y: Math.round((tabletBar.height - height) / 2)
                    spacing: 12
                    LogoChip { size: 56; y: Math.round((tabletBrand.height - height) / 2) }
                    Wordmark { size: 28; y: Math.round((tabletBrand.height - height) / 2) }
                }
                Row {
                    id: tabletSignIn
                    x: Math.round(tabletBar.width - width)
                    y: Math.round((tabletBar.height - height) / 2)
                    spacing: 12
                    Text {
                        y: Math.round((tabletSignIn.height - height) / 2)
                        width: Math.ceil(implicitWidth)
                        text: "Already a member?"
                        font: Theme.font("md")
                        color: Theme.textOnDarkMuted
                    }
                    AuthGhostButton {
                        y: Math.round((tabletSignIn.height - height) / 2)
                        width: Math.ceil(implicitWidth)
                        implicitHeight: 44
                        leftPadding: 18; rightPadding: 18
                        label: "Sign in"
                        callback: tablet.host ? tablet.host.signIn : null
                    }
                }
            }
            AuthGlassCard {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: tabletBar.bottom
                anchors.topMargin: 48
                width: Math.min(560, parent.width)
                height: implicitHeight
                elevated: true
                padding: 32
                backdrop: tablet.host ? tablet.host.backdropPhoto : null
                Column {
                    width: parent.width
                    spacing: 18
                    Eyebrow { spacingBase: 12 }
                    EditorialHeadline { size: 56 }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "A workspace where you and a constellation of AI agents work shoulder to shoulder \u2014 drafting, deciding, shipping."
                        font: Theme.font("lg", 400)
                        lineHeightMode: Text.FixedHeight; lineHeight: Math.round(16 * 1.5)
                        color: Theme.textOnDarkMuted
                    }
                    // Two buttons of equal width across the card.
                    Row {
                        id: tabletActions
                        width: parent.width
                        spacing: 12
                        AuthPrimaryButton { width: (tabletActions.width - tabletActions.spacing) / 2; implicitHeight: 56; label: "Get started"; callback: tablet.host ? tablet.host.signUp : null }
                        AuthGhostButton { width: (tabletActions.width - tabletActions.spacing) / 2; implicitHeight: 56; label: "Take a tour"; callback: tablet.host ? tablet.host.signUp : null }
                    }
                }
            }
        }

    }

    // Desktop
    Loader {
        objectName: "desktopLayout"
        visible: screen.layoutName === "desktop"
        active: screen.width > 0 && Theme.widthClass(screen.width) === "desktop"
        anchors.fill: parent
        anchors.leftMargin: 64; anchors.rightMargin: 64; anchors.topMargin: 32
        sourceComponent: Item {
            id: desktop
            // The screen: the parent of this layout's loader.
            readonly property var host: parent ? parent.parent : null
            Item {
                id: desktopBar
                width: parent.width
                height: Math.max(desktopBrand.height, desktopSignIn.height)
                Row {
                    id: desktopBrand
                    y: Math.round((desktopBar.height - height) / 2)
                    spacing: 12
                    LogoChip { size: 44; y: Math.round((desktopBrand.height - height) / 2) }
                    Wordmark { size: 22; y: Math.round((desktopBrand.height - height) / 2) }
                }
                ButtonBase {
                    id: desktopSignIn
                    x: Math.round(desktopBar.width - width)
                    y: Math.round((desktopBar.height - height) / 2)
                    width: Math.ceil(implicitWidth)
                    text: "Sign in"
                    implicitHeight: 40
                    leftPadding: 20; rightPadding: 20
                    onClicked: if (desktop.host) desktop.host.signIn()
                    Accessible.role: Accessible.Button
                    Accessible.name: "Sign in"
                    // Controls' buttons ignore the accessibility bus's press in this Qt.
                    Accessible.onPressAction: clicked()
                    contentItem: Text { text: "Sign in"; font: Theme.font("md", 600); color: Theme.ink; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    background: Rectangle { radius: 10; color: desktopSignIn.down ? Qt.darker(Theme.cream, 1.05) : Theme.cream }
                }
            }
            AuthGlassCard {
                anchors.left: parent.left
                anchors.top: desktopBar.bottom
                anchors.topMargin: 96
                width: Math.min(480, parent.width)
                height: implicitHeight
                elevated: true
                padding: 32
                backdrop: desktop.host ? desktop.host.backdropPhoto : null
                Column {
                    width: parent.width
                    spacing: 18
                    Eyebrow { spacingBase: 11 }
                    EditorialHeadline { size: 52 }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "A workspace where you and a constellation of AI agents work shoulder to shoulder \u2014 drafting, deciding, shipping."
                        font: Theme.font("md", 400)
                        lineHeightMode: Text.FixedHeight; lineHeight: Math.round(14 * 1.5)
                        color: Theme.textOnDarkMuted
                    }
                    Row {
                        id: desktopActions
                        width: parent.width
                        spacing: 12
                        AuthPrimaryButton { width: (desktopActions.width - desktopActions.spacing) / 2; implicitHeight: 52; label: "Get started"; callback: desktop.host ? desktop.host.signUp : null }
                        AuthGhostButton { width: (desktopActions.width - desktopActions.spacing) / 2; implicitHeight: 52; label: "Watch the demo"; callback: desktop.host ? desktop.host.signUp : null }
                    }
                }
            }
        }
    }
}
