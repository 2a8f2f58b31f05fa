import QtQuick
import QtQuick.Templates as T

// A StackView that follows the router's page stack: one more page is a push,
// one fewer a pop, anything else replaces the stack. Each page names its QML
// file (`componentUrl`) and properties; the route table in C++ is the one map.
T.StackView {
    id: view
    property var router
    property var shownKeys: []

    // Pages slide in and out horizontally.
    popEnter: Transition {
        XAnimator { from: (view.mirrored ? -1 : 1) * -view.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
    popExit: Transition {
        XAnimator { from: 0; to: (view.mirrored ? -1 : 1) * view.width; duration: 400; easing.type: Easing.OutCubic }
    }
    pushEnter: Transition {
        XAnimator { from: (view.mirrored ? -1 : 1) * view.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
    pushExit: Transition {
        XAnimator { from: 0; to: (view.mirrored ? -1 : 1) * -view.width; duration: 400; easing.type: Easing.OutCubic }
    }
    replaceEnter: Transition {
        XAnimator { from: (view.mirrored ? -1 : 1) * view.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
    replaceExit: Transition {
        XAnimator { from: 0; to: (view.mirrored ? -1 : 1) * -view.width; duration: 400; easing.type: Easing.OutCubic }
    }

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
            clear(T.StackView.Immediate)
            for (let i = 0; i < pages.length; ++i) {
                const p = pages[i]
                push(Qt.resolvedUrl(p.componentUrl), p.properties, i === pages.length - 1 && shown.length > 0
                     ? T.StackView.PushTransition : T.StackView.Immediate)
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
