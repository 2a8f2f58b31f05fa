import QtQuick
import QtQuick.Controls
import Corvanell

// A StackView that follows the router's page stack: one more page is a push,
// one fewer a pop, anything else replaces the stack. Each page names its QML
// file (`componentUrl`) and properties; the route table in C++ is the one map.
StackView {
    id: view
    property var router
    property var shownKeys: []

    Accessible.role: Accessible.Pane
    Accessible.name: "Page"

    function samePrefix(a, b, n) {
        for (let i = 0; i < n; ++i)
            if (a[i] !== b[i]) return false
        return true
    }

    function sync() {
        if (!router) return
        const pages = router.pages
        const keys = pages.map(p => p.key)
        const shown = shownKeys
        if (keys.length === shown.length && samePrefix(keys, shown, keys.length)) return
        if (keys.length === shown.length + 1 && samePrefix(keys, shown, shown.length)) {
            const top = pages[pages.length - 1]
            push(Qt.resolvedUrl(top.componentUrl), top.properties)
        } else if (keys.length === shown.length - 1 && samePrefix(keys, shown, keys.length)) {
            pop()
        } else if (keys.length === 1 && depth > 0) {
            const only = pages[0]
            replace(null, Qt.resolvedUrl(only.componentUrl), only.properties)
        } else {
            clear(StackView.Immediate)
            for (let i = 0; i < pages.length; ++i) {
                const p = pages[i]
                push(Qt.resolvedUrl(p.componentUrl), p.properties, i === pages.length - 1 && shown.length > 0
                     ? StackView.PushTransition : StackView.Immediate)
            }
        }
        shownKeys = keys
    }

    Component.onCompleted: sync()
    onRouterChanged: sync()
    Connections {
        target: view.router
        function onPagesChanged() { view.sync() }
    }
}
