import QtQuick
import Corvanell.shared.qml

// A role's icon by its stored name; any name outside the ten is the robot.
SolvaneIcon {
    property string iconName: "smart_toy"
    name: {
        const known = { person: "users", edit_note: "chat", mail: "inbox", event: "calendar",
                        checklist: "check", science: "search", code: "grid", palette: "sparkle",
                        groups: "users" }
        return known[iconName] || "spark"
    }
    Accessible.ignored: true
}
