pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.integrations
import Corvanell.features.permissions

// What every agent may do on each app: one card per app with a three-way
// choice per capability, and the reset of every grant under "Advanced".
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property bool menuShown: App.widthClass(width) < 2
    readonly property color muted: "#868E96"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Permissions"

    PermissionsScreenModel { id: vm }

    // The icon of a card, by the id its grants are stored under.
    function iconFor(grantId) {
        return ({
            "gmail": "email", "outlook": "mail_filled", "calendar": "calendar_event", "slack": "tag",
            "teams": "groups", "drive": "cloud", "onedrive": "cloud_filled", "onenote": "note",
            "todo": "check_box", "planner": "dashboard", "browser": "globe"
        })[grantId] || "extension"
    }

    Rectangle {
        id: appBar
        width: parent.width
        height: 64
        z: 1
        color: Theme.topBarBackground
        ButtonBase {
            id: backButton
            x: screen.menuShown ? 60 : 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            Accessible.onPressAction: App.smartBack("/home")
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            onClicked: App.smartBack("/home")
            contentItem: Item {
                IntegrationGlyph { anchors.centerIn: parent; name: "back"; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Permissions"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: scroller
        objectName: "permissionsScroller"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(760, scroller.width - 32)
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: "Manage what your agents can do on each connected app. Off blocks the action entirely. With approval prompts before every call. Always lets the agent act freely."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: screen.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // No app at all.
            Rectangle {
                Layout.fillWidth: true
                visible: vm.cards.count === 0
                implicitHeight: emptyColumn.implicitHeight + 48
                radius: Theme.cardRadius
                color: Theme.cardColor
                border.width: 1
                border.color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor
                ColumnLayout {
                    id: emptyColumn
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 10
                    IntegrationGlyph { Layout.alignment: Qt.AlignHCenter; name: "lock_open"; size: 48; color: screen.muted }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "No integrations connected yet."
                        font: Theme.textFont("titleMedium")
                        color: Theme.textColors.titleMedium
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "Connect Gmail, Outlook, Calendar, or any other app from Settings \u2192 Integrations, then come back here to set what your agents are allowed to do."
                        font: Theme.textFont("bodyMedium")
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Repeater {
                model: vm.cards
                delegate: Rectangle {
                    id: card
                    required property var model
                    readonly property color tone: card.model.connected ? Theme.primary : screen.muted
                    Layout.fillWidth: true
                    implicitHeight: cardColumn.implicitHeight + 32
                    radius: Theme.cardRadius
                    color: Theme.cardColor
                    border.width: 1
                    border.color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor
                    Accessible.role: Accessible.Grouping
                    Accessible.name: card.model.name

                    ColumnLayout {
                        id: cardColumn
                        x: 16
                        y: 16
                        width: card.width - 32
                        spacing: 8

                        // While the app's grants load.
                        RowLayout {
                            Layout.fillWidth: true
                            visible: !card.model.loaded
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    text: card.model.name
                                    font: Theme.textFont("titleSmall")
                                    color: Theme.textColors.titleSmall
                                }
                                Text {
                                    text: "Loading permissions\u2026"
                                    font: Theme.textFont("bodySmall")
                                    color: screen.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: card.model.name + ": " + text
                                }
                            }
                            BusyIndicator {
                                implicitWidth: 20; implicitHeight: 20
                                running: !card.model.loaded
                                Accessible.name: "Loading permissions"
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            visible: card.model.loaded
                            spacing: 12
                            IntegrationGlyph { name: screen.iconFor(card.model.grantId); color: card.tone }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Text {
                                    Layout.fillWidth: true
                                    text: card.model.name
                                    font: Theme.textFont("titleSmall")
                                    color: Theme.textColors.titleSmall
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Text {
                                    text: card.model.statusText
                                    font: Theme.textFont("bodySmall")
                                    color: card.tone
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: card.model.name + ": " + text
                                }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            visible: card.model.loaded
                            height: 1
                            color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor
                        }

                        Repeater {
                            model: card.model.loaded ? vm.capabilities : []
                            delegate: RowLayout {
                                id: capabilityRow
                                required property var modelData
                                required property int index
                                readonly property int mode: card.model.modes[index]
                                Layout.fillWidth: true
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Text {
                                        Layout.fillWidth: true
                                        text: capabilityRow.modelData.label
                                        font: Theme.textFont("bodyLarge")
                                        color: card.model.connected ? Theme.textColors.bodyLarge : screen.muted
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: capabilityRow.modelData.description
                                        wrapMode: Text.WordWrap
                                        font: Theme.textFont("bodySmall")
                                        color: screen.muted
                                    }
                                }
                                // Off, with approval, always: exactly one chosen.
                                Row {
                                    Accessible.role: Accessible.List
                                    Accessible.name: card.model.name + " " + capabilityRow.modelData.label
                                    Repeater {
                                        model: [
                                            { icon: "block", tip: "Off \u2014 agent cannot do this", word: "Off" },
                                            { icon: "warning", tip: "With approval \u2014 prompts before each call", word: "With approval" },
                                            { icon: "check", tip: "Always \u2014 agent acts freely", word: "Always" }
                                        ]
                                        delegate: T.AbstractButton {
                                            id: segment
                                            required property var modelData
                                            required property int index
                                            readonly property bool chosen: capabilityRow.mode === index
                                            implicitWidth: 44
                                            implicitHeight: 34
                                            enabled: card.model.connected
                                            hoverEnabled: true
                                            focusPolicy: Qt.StrongFocus
                                            Accessible.role: Accessible.RadioButton
                                            Accessible.name: card.model.name + " " + capabilityRow.modelData.label + ": " + modelData.word
                                            Accessible.description: modelData.tip
                                            Accessible.checkable: true
                                            Accessible.checked: chosen
                                            Accessible.onPressAction: if (enabled) segment.clicked()
                                            ToolTip.text: modelData.tip
                                            ToolTip.visible: hovered
                                            ToolTip.delay: 400
                                            onClicked: vm.setMode(card.model.grantId, capabilityRow.index, index)
                                            contentItem: Item {
                                                IntegrationGlyph {
                                                    anchors.centerIn: parent
                                                    size: 18
                                                    name: segment.modelData.icon
                                                    color: segment.chosen ? (Theme.dark ? "#FFFFFF" : "#3B2FB8") : screen.muted
                                                    opacity: segment.enabled ? 1 : 0.5
                                                }
                                            }
                                            background: Rectangle {
                                                color: segment.chosen ? Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, Theme.dark ? 0.45 : 0.18)
                                                                      : (segment.hovered && segment.enabled ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent")
                                                opacity: segment.enabled ? 1 : 0.6
                                                border.width: 1
                                                border.color: segment.visualFocus ? "#6C5CE7" : screen.muted
                                                radius: 0
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Advanced: collapsed at first; holds the reset.
            Rectangle {
                id: advanced
                property bool expanded: false
                Layout.fillWidth: true
                Layout.topMargin: 12
                implicitHeight: advancedColumn.implicitHeight + 16
                radius: Theme.cardRadius
                color: Theme.cardColor
                border.width: 1
                border.color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor
                ColumnLayout {
                    id: advancedColumn
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 0
                    SettingsRow {
                        Layout.fillWidth: true
                        title: "Advanced"
                        subtitle: "Per-agent overrides, MCP server permissions, allow-lists"
                        Accessible.role: Accessible.Button
                        Accessible.name: "Advanced"
                        Accessible.description: advanced.expanded ? "Expanded" : "Collapsed"
                        onClicked: advanced.expanded = !advanced.expanded
                    }
                    SettingsRow {
                        Layout.fillWidth: true
                        visible: advanced.expanded
                        iconName: "refresh"
                        title: "Restore default permissions"
                        subtitle: "Reset every grant and override to fresh-install defaults. Your integrations stay connected."
                        onClicked: resetDialog.open()
                    }
                }
            }
        }
    }

    // Asks before every grant and override is wiped. Only an explicit
    // "Restore" resets.
    Popup {
        id: resetDialog
        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(420, (parent ? parent.width : 420) - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 14
            Accessible.role: Accessible.Dialog
            Accessible.name: "Restore default permissions?"
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Restore default permissions?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "This wipes every integration grant and per-agent override. Your integrations stay connected, but agents will need to be re-granted permissions before they can act on your apps. There is no undo."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: Theme.textColors.bodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                AppButton {
                    label: "Cancel"
                    variant: "text"
                    callback: function() { resetDialog.close() }
                }
                AppButton {
                    label: "Restore"
                    callback: function() { resetDialog.close(); vm.resetAll() }
                }
            }
        }
    }
}
