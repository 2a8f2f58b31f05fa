pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.settings

// The MCP servers card: one row per server of the connection manager with
// its state, "Connect"/"Disconnect" and a menu ("Paste token", "Remove");
// then "Add MCP server", "Browse catalogue" and, while there is no server,
// the two quick-setup presets.
SettingsCard {
    id: card
    readonly property alias model: vm
    Accessible.role: Accessible.Grouping
    Accessible.name: "MCP Servers"

    McpServersCardModel { id: vm }

    readonly property color green: "#00B894"
    readonly property color grey: "#868E96"
    readonly property color amber: "#FDCB6E"
    readonly property color warning: "#E17055"

    Repeater {
        model: vm.servers
        delegate: SettingsRow {
            id: serverRow
            // The row's roles; a changed server updates them in place.
            required property var model
            Layout.fillWidth: true
            tappable: false
            iconName: serverRow.model.connected ? "plug" : "plugOff"
            iconColor: serverRow.model.connected ? card.green : card.grey
            title: serverRow.model.displayName
            subtitle: serverRow.model.subtitle
            subtitleColor: serverRow.model.hasError ? card.warning : card.grey
            Accessible.name: serverRow.model.displayName + (serverRow.model.tokenRequired ? ", token required" : "")

            RowLayout {
                spacing: 4
                Rectangle {
                    visible: serverRow.model.tokenRequired
                    radius: 6
                    color: Qt.rgba(0xFD / 255, 0xCB / 255, 0x6E / 255, 0.15)
                    implicitWidth: badge.implicitWidth + 12
                    implicitHeight: badge.implicitHeight + 4
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: "Token required"
                        font: Theme.textFont("labelSmall")
                        color: card.amber
                        Accessible.role: Accessible.StaticText
                        Accessible.name: serverRow.model.displayName + " token required"
                    }
                }
                SettingsButton {
                    label: serverRow.model.connected ? "Disconnect" : "Connect"
                    tint: serverRow.model.connected ? card.warning : "#6C5CE7"
                    Accessible.name: label + " " + serverRow.model.displayName
                    onClicked: serverRow.model.connected ? vm.disconnectServer(serverRow.model.id)
                                                         : vm.connectServer(serverRow.model.id)
                }
                AppButton {
                    label: "\u22EE"
                    variant: "icon"
                    tint: "#495057"
                    callback: function() { menu.open() }
                    Accessible.name: "Options for " + serverRow.model.displayName
                    Menu {
                        id: menu
                        MenuItem {
                            text: "Paste token"
                            Accessible.name: text
                            onTriggered: tokenDialog.openFor(serverRow.model.id, serverRow.model.displayName,
                                                             serverRow.model.serverUrl)
                        }
                        MenuItem {
                            text: "Remove"
                            Accessible.name: text
                            onTriggered: vm.removeServer(serverRow.model.id)
                        }
                    }
                }
            }
        }
    }

    SettingsRow {
        Layout.fillWidth: true
        iconName: "plus"
        title: "Add MCP server"
        subtitle: "Connect to Zapier, Google, Microsoft, or any MCP-compatible server"
        chevron: true
        onClicked: addDialog.open()
    }
    SettingsRow {
        Layout.fillWidth: true
        iconName: "bag"
        title: "Browse catalogue"
        subtitle: "Notion, Linear, GitHub, Stripe and more \u2014 pre-filled connect dialogs."
        chevron: true
        onClicked: App.push("/integrations/mcp")
    }
    Text {
        visible: vm.empty
        Layout.leftMargin: 12
        Layout.topMargin: 8
        text: "Quick setup"
        font: Theme.textFont("labelSmall")
        color: card.grey
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Flow {
        visible: vm.empty
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 6
        Layout.bottomMargin: 8
        spacing: 8
        SettingsButton {
            label: "Zapier (8,000+ apps)"
            iconName: "plus"
            onClicked: zapierDialog.open()
        }
        SettingsButton {
            label: "GitHub"
            iconName: "plus"
            onClicked: vm.addPreset()
        }
    }

    // A centred dialog of this card: a title, its content, its buttons.
    component CardDialog: Popup {
        id: dialog
        property string title
        default property alias content: body.data
        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? Math.max(16, (parent.height - height) / 2) : 0
        width: Math.min(460, (parent ? parent.width : 460) - 32)
        height: Math.min(implicitHeight, (parent ? parent.height : 600) - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        Flickable {
            anchors.fill: parent
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            implicitHeight: body.implicitHeight
            ColumnLayout {
                id: body
                width: parent.width
                spacing: 12
                Accessible.role: Accessible.Dialog
                Accessible.name: dialog.title
                Text {
                    text: dialog.title
                    font: Theme.textFont("titleLarge")
                    color: Theme.textColors.titleLarge
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
        }
    }

    CardDialog {
        id: zapierDialog
        title: "Connect Zapier MCP"
        onAboutToShow: zapierUrl.text = ""
        Text {
            text: "To get your Zapier MCP URL:"
            font: Theme.textFont("bodyMedium")
            color: Theme.textColors.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: "1. Go to " + vm.automationHost + "/settings/mcp/\n2. Copy your personal MCP endpoint URL\n3. Paste it below"
            wrapMode: Text.WordWrap
            font: Theme.textFont("bodySmall")
            color: card.grey
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsField {
            id: zapierUrl
            Layout.fillWidth: true
            label: "Zapier MCP URL"
            hint: "https://" + vm.automationHost + "/mcp/..."
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SettingsButton { label: "Cancel"; onClicked: zapierDialog.close() }
            SettingsButton {
                label: "Connect Zapier"
                filled: true
                onClicked: if (vm.connectZapier(zapierUrl.text)) zapierDialog.close()
            }
        }
    }

    CardDialog {
        id: addDialog
        title: "Add MCP Server"
        onAboutToShow: {
            nameField.text = ""
            urlField.text = ""
            tokenField.text = ""
            nameField.input.forceActiveFocus()
        }
        SettingsField {
            id: nameField
            Layout.fillWidth: true
            label: "Server name"
            hint: "e.g. My Zapier, Company Tools"
        }
        SettingsField {
            id: urlField
            Layout.fillWidth: true
            label: "Server URL"
            hint: "https://" + vm.automationHost + "/mcp/..."
        }
        SettingsField {
            id: tokenField
            Layout.fillWidth: true
            label: "Bearer token (optional)"
            hint: "For authenticated servers"
            obscure: true
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SettingsButton { label: "Cancel"; onClicked: addDialog.close() }
            SettingsButton {
                label: "Add & Connect"
                filled: true
                onClicked: if (vm.addServer(nameField.text, urlField.text, tokenField.text)) addDialog.close()
            }
        }
    }

    CardDialog {
        id: tokenDialog
        property string serverId
        property string displayName
        property string serverUrl
        title: "Paste token for " + displayName
        function openFor(id: string, name: string, url: string) {
            serverId = id
            displayName = name
            serverUrl = url
            tokenInput.text = vm.tokenOf(id)
            open()
            tokenInput.input.forceActiveFocus()
        }
        Text {
            Layout.fillWidth: true
            text: tokenDialog.serverUrl
            elide: Text.ElideMiddle
            font: Theme.textFont("bodySmall")
            color: card.grey
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsField {
            id: tokenInput
            Layout.fillWidth: true
            compact: true
            label: "Bearer token"
            obscure: true
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SettingsButton { label: "Cancel"; onClicked: tokenDialog.close() }
            SettingsButton {
                label: "Save token"
                filled: true
                onClicked: {
                    const text = tokenInput.text.trim()
                    tokenDialog.close()
                    vm.saveToken(tokenDialog.serverId, text)
                }
            }
        }
    }
}
