pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.integrations

// The MCP server catalogue: presets by category, each with its connect
// dialog (fields, a trial connection, add and connect).
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property alias dialog: connectDialog
    readonly property bool menuShown: App.widthClass(width) < 2
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "MCP server catalogue"

    McpCatalogueScreenModel {
        id: vm
        onDialogChanged: {
            if (vm.dialogOpen && !connectDialog.opened) connectDialog.open()
            if (!vm.dialogOpen && connectDialog.opened) connectDialog.close()
        }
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
            Accessible.onPressAction: App.smartBack("/integrations")
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            onClicked: App.smartBack("/integrations")
            contentItem: Item {
                SettingsIcon { anchors.centerIn: parent; name: "back"; size: 22; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.right: manageButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: "MCP server catalogue"
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        SettingsButton {
            id: manageButton
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            label: "Manage existing"
            iconName: "settings"
            onClicked: App.push("/settings")
        }
    }

    Flickable {
        id: scroller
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
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: "Pick a server to give your agents new tools. Most entries need a service-specific token \u2014 the connect dialog tells you exactly where to get it."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: "#868E96"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: vm.sections
                delegate: ColumnLayout {
                    id: section
                    required property var model
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.topMargin: 12
                        text: section.model.category
                        font: Theme.textFont("titleSmall")
                        color: "#868E96"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Repeater {
                        model: section.model.entries
                        delegate: SettingsCard {
                            id: card
                            required property var model
                            Layout.fillWidth: true
                            padding: 16
                            Accessible.role: Accessible.Grouping
                            Accessible.name: card.model.name
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                SolvaneIcon {
                                    name: card.model.icon
                                    size: 26
                                    color: "#6C5CE7"
                                    Accessible.ignored: true
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    RowLayout {
                                        spacing: 8
                                        Text {
                                            text: card.model.name
                                            font: Theme.textFont("titleSmall")
                                            color: Theme.textColors.titleSmall
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                        }
                                        Rectangle {
                                            visible: card.model.installed
                                            radius: 8
                                            color: Qt.rgba(0, 0.72, 0.58, 0.15)
                                            implicitWidth: badge.implicitWidth + 12
                                            implicitHeight: badge.implicitHeight + 4
                                            Text {
                                                id: badge
                                                anchors.centerIn: parent
                                                text: "Installed"
                                                font: Theme.textFont("labelSmall")
                                                color: "#00B894"
                                                Accessible.role: Accessible.StaticText
                                                Accessible.name: card.model.name + " installed"
                                            }
                                        }
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: card.model.description
                                        wrapMode: Text.WordWrap
                                        font: Theme.textFont("bodySmall")
                                        color: "#868E96"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }
                                SettingsButton {
                                    label: card.model.installed ? "Add another" : "Connect"
                                    filled: true
                                    Accessible.name: label + " " + card.model.name
                                    onClicked: vm.openDialog(card.model.id)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: connectDialog
        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? Math.max(16, (parent.height - height) / 2) : 0
        width: Math.min(480, (parent ? parent.width : 480) - 32)
        padding: 24
        closePolicy: vm.connecting || vm.testing ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        background: Rectangle { radius: 16; color: Theme.cardColor }
        onClosed: vm.closeDialog()

        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: vm.dialogTitle
            Text {
                text: vm.dialogTitle
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: vm.dialogHint
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodySmall")
                color: "#868E96"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            SettingsButton {
                visible: vm.hasSetupPage
                label: "Open setup page"
                iconName: "arrow"
                onClicked: vm.openSetupPage()
            }
            SettingsField {
                id: nameField
                Layout.fillWidth: true
                label: "Display name"
                text: vm.displayName
                onTextChanged: vm.displayName = text
            }
            SettingsField {
                id: urlField
                Layout.fillWidth: true
                label: "Server URL"
                hint: vm.urlTemplate
                text: vm.serverUrl
                onTextChanged: vm.serverUrl = text
            }
            SettingsField {
                id: tokenField
                Layout.fillWidth: true
                visible: vm.asksForToken
                label: "Bearer token"
                obscure: true
                text: vm.token
                onTextChanged: vm.token = text
            }
            Rectangle {
                id: banner
                Layout.fillWidth: true
                visible: vm.resultKind !== ""
                radius: 10
                readonly property color tint: vm.resultKind === "ok" ? "#00B894" : "#E17055"
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                implicitHeight: resultRow.implicitHeight + 20
                RowLayout {
                    id: resultRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    SolvaneIcon {
                        name: vm.resultKind === "ok" ? "check" : "flag"
                        size: 18
                        color: banner.tint
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: vm.resultText
                        wrapMode: Text.WordWrap
                        font: Theme.textFont("bodySmall")
                        color: banner.tint
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                layoutDirection: Qt.RightToLeft
                spacing: 8
                SettingsButton {
                    label: vm.connecting ? "Connecting\u2026" : "Add & connect"
                    filled: true
                    enabled: !vm.connecting && !vm.testing
                    busy: vm.connecting
                    onClicked: vm.addAndConnect()
                }
                SettingsButton {
                    label: vm.testing ? "Testing\u2026" : "Test connection"
                    iconName: "globe"
                    enabled: !vm.connecting && !vm.testing
                    busy: vm.testing
                    onClicked: vm.testConnection()
                }
                SettingsButton {
                    label: "Cancel"
                    enabled: !vm.connecting && !vm.testing
                    onClicked: connectDialog.close()
                }
            }
        }
    }
}
