pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.integrations

// The apps a user can connect, filtered by category, with the ways to add
// MCP servers and IMAP mailboxes on top.
Rectangle {
    id: screen
    readonly property alias model: vm
    // The chrome's menu button sits over the top-left corner of a page on a
    // window without the rail.
    readonly property bool menuShown: App.widthClass(width) < 2
    readonly property color green: "#2F9E44"
    readonly property color stopTone: "#E8590C"
    readonly property color muted: "#868E96"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Integrations"

    IntegrationsScreenModel { id: vm }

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
            anchors.right: countChip.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Integrations"
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            id: countChip
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            height: 28
            width: countText.implicitWidth + 24
            radius: 14
            color: Qt.rgba(screen.green.r, screen.green.g, screen.green.b, Theme.dark ? 0.3 : 0.14)
            Accessible.role: Accessible.StaticText
            Accessible.name: countText.text
            Text {
                id: countText
                anchors.centerIn: parent
                text: vm.connectedCount + " connected"
                font: Theme.textFont("labelLarge")
                color: Theme.dark ? "#8CE99A" : screen.green
            }
        }
    }

    // The category chips: "All", then each category in sorted order.
    Flickable {
        id: chips
        anchors.top: appBar.bottom
        width: parent.width
        height: 52
        contentWidth: chipRow.implicitWidth + 32
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Accessible.role: Accessible.List
        Accessible.name: "Categories"
        Row {
            id: chipRow
            x: 16
            y: 10
            spacing: 8
            CategoryChip { category: "" }
            Repeater {
                model: vm.categories
                delegate: CategoryChip {
                    required property string modelData
                    category: modelData
                }
            }
        }
    }

    // One filter chip; "" is "All". Choosing a selected chip keeps it selected.
    component CategoryChip: ButtonBase {
        id: chip
        property string category
        readonly property string label: category === "" ? "All" : category
        readonly property bool selected: vm.selectedCategory === category
        height: 32
        width: chipMetrics.advanceWidth + 28
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.RadioButton
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: selected
        Accessible.onPressAction: chip.clicked()
        onClicked: vm.selectCategory(category)
        TextMetrics { id: chipMetrics; font: Theme.textFont("labelLarge"); text: chip.label }
        contentItem: Text {
            text: chip.label
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font: Theme.textFont("labelLarge")
            color: chip.selected ? (Theme.dark ? "#FFFFFF" : "#3B2FB8") : Theme.onSurface
            Accessible.ignored: true
        }
        background: Rectangle {
            radius: 16
            color: chip.selected ? Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, Theme.dark ? 0.45 : 0.18)
                                 : (chip.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent")
            border.width: 1
            border.color: chip.visualFocus ? "#6C5CE7" : (chip.selected ? "transparent" : screen.muted)
        }
    }

    Flickable {
        id: scroller
        objectName: "integrationsScroller"
        anchors.top: chips.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 8
            width: Math.min(760, scroller.width - 32)
            spacing: 12

            // Automation linking through an MCP preset.
            IntegrationInfoCard {
                Layout.fillWidth: true
                iconName: "bolt"
                title: "Zapier \u2014 8,000+ apps via MCP"
                text: "Connect your Zapier account to give agents access to Jira, HubSpot, Trello, Salesforce, GitHub, and thousands more. Actions are auto-discovered via the Model Context Protocol (MCP)."
                note: "Set up in Settings \u2192 MCP Servers \u2192 Zapier preset."
                AppButton {
                    label: "Open MCP Settings"
                    callback: function() { App.push("/settings") }
                }
            }
            IntegrationInfoCard {
                Layout.fillWidth: true
                iconName: "plug"
                title: "Custom MCP servers"
                count: vm.mcpCountText
                text: "Plug in any MCP-compatible server (10,000+ available in the community) and your agents auto-discover its tools. Use cases: Notion, Stripe, Linear, internal company tools."
                AppButton {
                    label: "Manage existing"
                    variant: "text"
                    callback: function() { App.push("/settings") }
                }
                AppButton {
                    label: "Browse catalogue"
                    callback: function() { App.push("/integrations/mcp") }
                }
            }
            IntegrationInfoCard {
                Layout.fillWidth: true
                iconName: "alternate_email"
                title: "Custom email \u2014 IMAP accounts"
                text: "Wire up Fastmail, ProtonBridge, iCloud, work IMAP \u2014 anything that speaks IMAP. Briefings will read from every connected inbox alongside Gmail and Outlook."
                AppButton {
                    label: "Manage accounts"
                    callback: function() { App.push("/integrations/imap") }
                }
            }

            Repeater {
                model: vm.apps
                delegate: Rectangle {
                    id: card
                    required property var model
                    Layout.fillWidth: true
                    implicitHeight: Math.max(72, texts.implicitHeight + 28)
                    radius: Theme.cardRadius
                    color: Theme.cardColor
                    border.width: 1
                    border.color: Theme.dark ? Theme.withOpacity(Theme.lineDark, 0.6) : Theme.cardBorderColor
                    Accessible.role: Accessible.Grouping
                    Accessible.name: card.model.name

                    Rectangle {
                        id: iconBox
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44; height: 44
                        radius: 10
                        color: card.model.connected
                               ? Qt.rgba(screen.green.r, screen.green.g, screen.green.b, Theme.dark ? 0.3 : 0.14)
                               : (Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#F1F3F5")
                        IntegrationGlyph {
                            anchors.centerIn: parent
                            name: ({ "telegram": "send" })[card.model.iconName] || card.model.iconName
                            color: card.model.connected ? screen.green : screen.muted
                        }
                    }
                    ColumnLayout {
                        id: texts
                        anchors.left: iconBox.right
                        anchors.leftMargin: 14
                        anchors.right: trailing.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: card.model.name
                            elide: Text.ElideRight
                            font: Theme.textFont("titleSmall")
                            color: Theme.textColors.titleSmall
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: card.model.description
                            wrapMode: Text.WordWrap
                            font: Theme.textFont("bodySmall")
                            color: screen.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Item {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(toggleButton.implicitWidth, 40)
                        height: 40
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24; height: 24
                            running: card.model.busy
                            visible: running
                            Accessible.name: (card.model.connected ? "Disconnecting " : "Connecting ") + card.model.name
                        }
                        AppButton {
                            id: toggleButton
                            anchors.centerIn: parent
                            visible: !card.model.busy
                            variant: "text"
                            label: card.model.connected ? "Disconnect" : "Connect"
                            tint: card.model.connected ? screen.stopTone : Theme.primary
                            Accessible.name: label + " " + card.model.name
                            callback: function() { vm.toggle(card.model.id) }
                        }
                    }
                }
            }
        }
    }
}
