pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml

// One OAuth provider on the diagnostics card: its name, "Force re-authorize",
// and the scopes its stored access token grants.
ColumnLayout {
    id: row
    required property string label
    required property string iconName
    // The granted scopes as shown (a list of texts), or null when no token is stored.
    required property var scopes
    required property bool loading
    signal reauthorize()
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        SettingsIcon { name: row.iconName; size: 20; color: Theme.onSurface }
        Text {
            Layout.fillWidth: true
            text: row.label
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textColors.bodyLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        SettingsButton {
            label: "Force re-authorize"
            iconName: "refresh"
            enabled: !row.loading
            onClicked: row.reauthorize()
        }
    }
    Text {
        visible: row.loading
        text: "Loading scopes\u2026"
        font: Theme.textFont("bodySmall")
        color: "#868E96"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        readonly property bool hasScopes: !row.loading && row.scopes !== null && row.scopes !== undefined
                                          && row.scopes.length > 0
        visible: hasScopes
        text: hasScopes ? "Scopes granted by this token (" + row.scopes.length + "):" : ""
        font: Theme.textFont("bodySmall")
        color: "#868E96"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Flow {
        visible: !row.loading && row.scopes !== null && row.scopes !== undefined && row.scopes.length > 0
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: row.loading || !row.scopes ? [] : row.scopes
            delegate: Rectangle {
                id: chip
                required property string modelData
                implicitWidth: chipText.implicitWidth + 16
                implicitHeight: chipText.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, 0.12)
                Accessible.role: Accessible.StaticText
                Accessible.name: chipText.text
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: chip.modelData
                    font.pixelSize: 12
                    color: Theme.onSurface
                    Accessible.ignored: true
                }
            }
        }
    }
    Text {
        visible: !row.loading && (row.scopes === null || row.scopes === undefined || row.scopes.length === 0)
        Layout.fillWidth: true
        text: "No token stored \u2014 click \"Force re-authorize\" to connect and grant scopes."
        wrapMode: Text.WordWrap
        font: Theme.textFont("bodySmall")
        color: "#868E96"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
