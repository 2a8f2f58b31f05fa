import QtQuick
import QtWebEngine

// The shared browser's web view, made once by the persistent overlay and
// driven by agents through its `host` (the backend) and by the user through
// the overlay's buttons. Local files stay out of reach of pages. Each view has
// a profile of its own, kept in memory only: its cookies, cache and storage
// go with the view (the overlay makes a new view for the next user).
WebEngineView {
    id: view
    // The overlay's `BrowserViewHost`.
    property var host: null
    property string startPage: ""
    signal loadBegan(string url)
    signal loadEnded(string url, string title)
    signal loadFailed()

    url: startPage
    profile: WebEngineProfile { offTheRecord: true }
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.javascriptCanAccessClipboard: false
    Accessible.role: Accessible.Document
    Accessible.name: "Web page"

    Component.onCompleted: if (host) host.viewCreated()
    Component.onDestruction: if (host) host.viewDestroyed()

    onLoadingChanged: request => {
        const url = request.url.toString()
        if (request.status === WebEngineView.LoadStartedStatus) {
            view.loadBegan(url)
            return
        }
        // A load replaced by the next one (ERR_ABORTED) is not the end of
        // that next one, which an agent may be waiting for.
        const replaced = request.status === WebEngineView.LoadFailedStatus && request.errorCode === -3
        const title = view.title || ""
        // Why the page did not load; empty when it did.
        let failure = ""
        if (request.status === WebEngineView.LoadStoppedStatus)
            failure = "the load was stopped"
        else if (request.status === WebEngineView.LoadFailedStatus)
            failure = request.errorString || ("error " + request.errorCode)
        if (view.host && !replaced) view.host.loadStopped(url, title, failure)
        if (request.status === WebEngineView.LoadFailedStatus) view.loadFailed()
        view.loadEnded(url, title)
    }
    onRenderProcessTerminated: (status, code) => { if (view.host) view.host.viewCrashed() }

    Connections {
        target: view.host
        function onLoadRequested(url) { view.url = url }
        function onScriptRequested(id, script) {
            view.runJavaScript(script, result => view.host.scriptFinished(id, result))
        }
        // Only a view on screen can be taken: hidden (the overlay closed),
        // the picture is refused.
        function onScreenshotRequested(id) {
            if (!view.visible || !view.grabToImage(result => view.host.screenshotFinished(id, result.image)))
                view.host.screenshotFinished(id, null)
        }
        function onBackRequested() { view.goBack() }
        function onForwardRequested() { view.goForward() }
        function onStopRequested() { view.stop() }
        function onReloadRequested() { view.reload() }
    }
}
