import QtQuick

// The embedded browser panel that sits above every page. It stays invisible
// until a tool or screen opens it.
Item {
    id: overlay
    visible: false
    Accessible.role: Accessible.Pane
    Accessible.name: "Browser"
}
