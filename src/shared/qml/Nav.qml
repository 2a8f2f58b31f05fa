pragma Singleton
import QtQuick

// Navigation for screens: forwards to the router the root view sets as
// `target` (an object with go/push/pop) and remembers the last request.
QtObject {
    property var target: null
    property string lastLocation: ""
    property string lastAction: ""   // "go", "push" or "pop"

    function go(location) {
        lastLocation = location; lastAction = "go"
        if (target) target.go(location)
    }
    function push(location) {
        lastLocation = location; lastAction = "push"
        if (target) target.push(location)
    }
    function pop() {
        lastAction = "pop"
        if (target) target.pop()
    }
}
