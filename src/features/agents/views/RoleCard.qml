import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.agents

// One role in the picker: icon tile, name with its tool count, description;
// the selected one is tinted and checked. Custom roles carry a menu.
Rectangle {
    id: card
    required property var role
    signal tapped()
    signal deleteRequested()
    signal editRequested()

    readonly property color accent: "#6C5CE7"
    objectName: "role_" + (role.id || "")
    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: role.selected === true ? Qt.rgba(0.424, 0.361, 0.906, 0.08) : "#F1F3F5"
    Accessible.role: Accessible.Button
    Accessible.name: role.displayName || ""
    Accessible.onPressAction: card.tapped()

    TapHandler { onTapped: card.tapped() }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Rectangle {
            width: 40; height: 40; radius: 10
            color: card.role.selected === true ? card.accent : "white"
            RoleIcon {
                anchors.centerIn: parent
                iconName: card.role.iconName || ""
                size: 22
                color: card.role.selected === true ? "white" : card.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                Text {
                    text: card.role.displayName || ""
                    textFormat: Text.PlainText
                    font: Theme.textFont("titleSmall")
                    color: "#212529"
                }
                Rectangle {
                    radius: 8
                    color: "#E9ECEF"
                    implicitWidth: pill.implicitWidth + 12
                    implicitHeight: pill.implicitHeight + 4
                    Text {
                        id: pill
                        anchors.centerIn: parent
                        text: (card.role.toolCount || 0) + " tools"
                        font.pixelSize: 11
                        color: "#495057"
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: card.role.description || ""
                textFormat: Text.PlainText
                font: Theme.textFont("bodySmall")
                color: "#868E96"
            }
        }
        SolvaneIcon {
            visible: card.role.selected === true
            name: "check"
            size: 20
            color: card.accent
            Accessible.name: "Selected"
        }
        AppButton {
            visible: card.role.custom === true
            label: "\u22EE"
            variant: "icon"
            tint: "#495057"
            callback: function() { menu.open() }
            Accessible.name: "Options for " + (card.role.displayName || "")
            Menu {
                id: menu
                MenuItem {
                    text: "Edit role"
                    onTriggered: card.editRequested()
                    Accessible.name: text
                }
                MenuItem {
                    text: "Delete"
                    onTriggered: card.deleteRequested()
                    Accessible.name: text
                }
            }
        }
    }
}
