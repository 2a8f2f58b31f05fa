import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell

// The shared browser above every page: the agents' web view and the user's
// window on it. Shown while `App.browserVisible` holds (the drawer's
// "Browser" row and an agent's "Open browser" set it; the close button
// clears it). Hiding keeps everything: the page, its history and the
// backend's hold on the view, so agents browse on while it is hidden. A user
// switch keeps nothing: the panel hides and the view goes, with its history
// and its profile's cookies and cache; the next user's view starts afresh.
// The web view (Qt WebEngine) is made on first need, when the overlay
// first shows or an agent first browses, so a start that never browses does
// not load the engine.
Item {
    id: overlay
    objectName: "browserOverlay"
    visible: App.browserVisible
    Accessible.role: Accessible.Pane
    Accessible.name: "Browser"

    // The start page: the user's address field starts on it too.
    property string startPage: overlay.host.startPage
    property string address: startPage
    property string pageTitle: ""
    property bool loading: false
    property bool viewNeeded: false
    // The web view once made (a `BrowserWebView`).
    readonly property var view: viewLoader.status === Loader.Ready ? viewLoader.item : null
    readonly property bool hasView: view !== null
    readonly property color ink: Theme.dark ? Theme.textOnDark : Theme.ink
    readonly property color muted: Theme.dark ? Theme.textOnDarkMuted : Theme.textMuted
    readonly property color hairline: Theme.dark ? Theme.lineDark : Theme.line

    function go(typed) {
        const text = typed.trim()
        if (text.length === 0 || !overlay.hasView) return
        overlay.view.url = text.indexOf("://") >= 0 ? text : "https://" + text
    }
    function close() { App.browserVisible = false }

    // The panel's controls are made the first time it shows, then kept: a
    // start, and a session that never opens the browser, make none of them.
    property bool panelMade: false
    onVisibleChanged: if (visible) {
        panelMade = true
        viewNeeded = true
    }
    onViewNeededChanged: ensureView()
    function ensureView() {
        if (viewLoader.status !== Loader.Null) return
        // Made for an agent while hidden, the view opens the agent's page
        // rather than the start page first.
        const start = overlay.visible ? overlay.startPage : ""
        viewLoader.setSource(Qt.resolvedUrl("browser/BrowserWebView.qml"), {"host": overlay.host, "startPage": start})
    }

    // The web view's link to the backend (a `BrowserViewHost`).
    readonly property var host: BrowserViewHost {
        onViewWantedChanged: if (viewWanted) overlay.viewNeeded = true
        onUserSwitched: overlay.reset()
    }
    function reset() {
        App.browserVisible = false
        viewNeeded = false
        viewLoader.source = ""
        address = startPage
        pageTitle = ""
        loading = false
    }

    // Nothing below the panel takes the pointer while it shows.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    Loader {
        id: header
        width: parent.width
        active: overlay.panelMade
        // qmllint disable unqualified
        sourceComponent: Column {
            width: parent.width
            topPadding: 8
            spacing: 2

            Row {
                id: controls
                x: 8
                width: parent.width - 16
                height: 44
                spacing: 2

                BrandIconButton {
                    objectName: "browserClose"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "Close browser"
                    iconSvg: overlay.closeSvg
                    tint: overlay.ink
                    onActivated: overlay.close()
                }
                BrandIconButton {
                    objectName: "browserBack"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "Back"
                    iconName: "arrow"
                    iconRotation: 180
                    tint: overlay.ink
                    onActivated: if (overlay.hasView) overlay.view.goBack()
                }
                BrandIconButton {
                    objectName: "browserForward"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "Forward"
                    iconName: "arrow"
                    tint: overlay.ink
                    onActivated: if (overlay.hasView) overlay.view.goForward()
                }
                BrandIconButton {
                    objectName: "browserStopOrReload"
                    anchors.verticalCenter: parent.verticalCenter
                    name: overlay.loading ? "Stop" : "Reload"
                    iconSvg: overlay.loading ? overlay.closeSvg : overlay.reloadSvg
                    tint: overlay.ink
                    onActivated: {
                        if (!overlay.hasView) return
                        if (overlay.loading) overlay.view.stop()
                        else overlay.view.reload()
                    }
                }
                Item { width: 6; height: 1 }
                T.TextField {
                    id: addressField
                    objectName: "browserAddress"
                    anchors.verticalCenter: parent.verticalCenter
                    width: controls.width - x
                    height: 34
                    leftPadding: 32
                    rightPadding: 12
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: 14
                    color: overlay.ink
                    selectByMouse: true
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: overlay.address
                    onTextEdited: overlay.address = text
                    onAccepted: overlay.go(text)
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Address"
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.inputFill
                        border.width: addressField.activeFocus ? 1 : 0
                        border.color: overlay.muted
                        VectorImage {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            svg: overlay.lockSvg
                            tint: overlay.muted
                            Accessible.ignored: true
                        }
                    }
                }
            }

            Text {
                objectName: "browserTitle"
                visible: overlay.pageTitle.length > 0
                x: 16
                width: parent.width - 32
                text: overlay.pageTitle
                font.pixelSize: 12
                color: overlay.muted
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: 4 }
            Rectangle {
                width: parent.width
                height: 1
                color: overlay.hairline
            }
        }
        // qmllint enable unqualified
    }

    Loader {
        id: viewLoader
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Connections {
        target: overlay.view
        ignoreUnknownSignals: true
        function onLoadBegan(url) {
            overlay.loading = true
            if (url.length > 0) overlay.address = url
        }
        function onLoadEnded(url, title) {
            overlay.loading = false
            overlay.pageTitle = title
            if (url.length > 0) overlay.address = url
        }
        function onLoadFailed() { overlay.loading = false }
    }

    readonly property string closeSvg: "<svg viewBox='0 0 24 24' fill='none' stroke='currentColor' stroke-width='1.8' stroke-linecap='round'><path d='M6 6l12 12M18 6L6 18'/></svg>"
    readonly property string reloadSvg: "<svg viewBox='0 0 24 24' fill='none' stroke='currentColor' stroke-width='1.8' stroke-linecap='round' stroke-linejoin='round'><path d='M20 11a8 8 0 1 0-2.3 5.7'/><path d='M20 4v7h-7'/></svg>"
    readonly property string lockSvg: "<svg viewBox='0 0 24 24' fill='none' stroke='currentColor' stroke-width='2' stroke-linejoin='round'><rect x='5' y='11' width='14' height='10' rx='2'/><path d='M8 11V8a4 4 0 0 1 8 0v3'/></svg>"
}
