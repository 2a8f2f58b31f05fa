import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.settings

// Everything the user configures outside the agents, on one scrolling page:
// profile, workspace, organisation, input, appearance, the language-model
// keys, connected apps, OAuth diagnostics, MCP servers, voice, security and
// the account. Each change is made at once through its owner.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property color muted: "#868E96"
    readonly property color coral: "#E17055"
    // The chrome's menu button sits over the top-left corner of a page on a
    // window without the rail; a page beside the rail on a window just over
    // 1100 px keeps that room as well.
    readonly property bool menuShown: App.widthClass(width) < 2
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Settings"

    SettingsScreenModel { id: vm }

    // App bar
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
                SettingsIcon { anchors.centerIn: parent; name: "back"; size: 22; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Settings"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: "Scroll settings" }

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 8
            width: Math.min(760, scroller.width - 32)
            spacing: 0

            // 1. Profile
            SettingsSectionHeader { text: "Profile" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "person"
                    title: "Display name"
                    subtitle: vm.profileName
                    chevron: true
                    onClicked: screen.editProfile("Edit display name", "Display name", vm.profileName)
                }
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "mail"
                    title: "Email"
                    subtitle: vm.profileEmail
                    chevron: true
                    onClicked: screen.editProfile("Edit email", "Email", vm.profileEmail)
                }
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "shield"
                    title: "Multi-factor authentication"
                    subtitle: "Not set up"
                    chevron: true
                    onClicked: vm.showMessage("MFA setup is a Tier 4 placeholder.")
                }
            }

            // 2. Workspace
            SettingsSectionHeader { text: "Workspace" }
            SettingsCard {
                Layout.fillWidth: true
                RowLayout {
                    visible: vm.workspaceStatus === "loading"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 12
                    BusyIndicator { implicitWidth: 20; implicitHeight: 20; padding: 0; running: parent.visible; Accessible.name: "Loading workspace" }
                    Text {
                        text: "Loading workspace..."
                        font: Theme.textFont("bodyMedium")
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                SettingsRow {
                    visible: vm.workspaceStatus === "error"
                    Layout.fillWidth: true
                    tappable: false
                    iconName: "info"
                    iconColor: screen.coral
                    title: "Error: " + vm.workspaceError
                    titleColor: screen.coral
                }
                SettingsRow {
                    visible: vm.workspaceStatus === "ready"
                    Layout.fillWidth: true
                    tappable: false
                    iconName: "building"
                    title: vm.workspaceName
                    subtitle: vm.workspaceSummary
                    Rectangle {
                        implicitWidth: roleText.implicitWidth + 20
                        implicitHeight: roleText.implicitHeight + 8
                        radius: height / 2
                        color: Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, 0.14)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Role: " + vm.roleLabel
                        Text {
                            id: roleText
                            anchors.centerIn: parent
                            text: vm.roleLabel
                            font: Theme.textFont("labelMedium")
                            color: "#6C5CE7"
                            Accessible.ignored: true
                        }
                    }
                }
                SettingsRow {
                    visible: vm.showsAdminConsole
                    Layout.fillWidth: true
                    iconName: "admin"
                    title: "Open admin console"
                    chevron: true
                    onClicked: App.push("/admin")
                }
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "swap"
                    title: "Switch workspace"
                    subtitle: "Multi-workspace coming later"
                    chevron: true
                    onClicked: vm.showMessage("Multi-workspace support is deferred to a future tier.")
                }
            }

            // 3. Organisation
            SettingsSectionHeader { text: "Organisation" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "tree"
                    title: "Hierarchy"
                    subtitle: "Organise agents into teams, departments, organisations \u2014 any depth, your labels"
                    chevron: true
                    onClicked: App.push("/settings/hierarchy")
                }
            }

            // 4. Input
            SettingsSectionHeader { text: "Input" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "keyboard"
                    title: "Shortcuts"
                    subtitle: "Customise modifier-click actions on desktop"
                    chevron: true
                    onClicked: App.push("/settings/shortcuts")
                }
            }

            // 5. Appearance
            SettingsSectionHeader { text: "Appearance" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    tappable: false
                    iconName: "palette"
                    title: "Theme"
                    ComboBox {
                        id: themeChoice
                        objectName: "themeChoice"
                        implicitWidth: 140
                        model: ["System", "Light", "Dark"]
                        currentIndex: Theme.mode
                        // The choice applies to the whole app at once.
                        onActivated: index => { if (index >= 0) Theme.mode = index }
                        Accessible.role: Accessible.ComboBox
                        Accessible.name: "Theme"
                        Accessible.description: currentText
                    }
                }
            }

            // 6. AI Provider
            SettingsSectionHeader { text: "AI Provider" }
            LlmKeyCard {
                Layout.fillWidth: true
                providerId: "anthropic"
                label: "Anthropic (Claude)"
                keyHint: "sk-ant-\u2026"
                connectedDescription: "Agents use real Anthropic Claude for replies. Best agent quality, MCP-native, prompt caching, extended thinking. Key stored securely on this device only."
                setupDescription: "Paste your Anthropic API key for the best agent quality + Claude-only features (MCP, prompt caching, extended thinking)."
            }
            LlmKeyCard {
                Layout.fillWidth: true
                Layout.topMargin: 12
                providerId: "openai"
                label: "OpenAI (GPT direct)"
                keyHint: "sk-\u2026"
                connectedDescription: "Talks to OpenAI directly \u2014 bypasses OpenRouter's markup and shaves a hop of latency. Key stored securely on this device only."
                setupDescription: "Direct GPT access if you have an OpenAI account. Cheaper than going through OpenRouter for GPT-only workloads. Skip if you already use OpenRouter."
            }
            LlmKeyCard {
                Layout.fillWidth: true
                Layout.topMargin: 12
                providerId: "openrouter"
                label: "OpenRouter (GPT, Gemini, Llama, ...)"
                keyHint: "sk-or-\u2026"
                connectedDescription: "Routes to OpenAI, Google, DeepSeek, Mistral, Meta and others through one API. Key stored securely on this device only."
                setupDescription: "One key for 200+ models \u2014 GPT-5.4, Gemini 3.1, DeepSeek, Llama 4. No advanced Claude features (MCP, prompt caching, extended thinking)."
            }

            // 7. Connected Apps
            SettingsSectionHeader { text: "Connected Apps" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "extension"
                    title: "Integrations"
                    subtitle: vm.connectedAppsText
                    chevron: true
                    onClicked: App.go("/integrations")
                }
                SettingsDivider {}
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "shield"
                    title: "Permissions"
                    subtitle: "What your agents can do on each app"
                    chevron: true
                    onClicked: App.push("/settings/permissions")
                }
            }

            // 8. OAuth Diagnostics
            SettingsSectionHeader { text: "OAuth Diagnostics" }
            OAuthDiagnosticsCard { Layout.fillWidth: true }

            // 9. MCP Servers
            SettingsSectionHeader { text: "MCP Servers" }
            McpServersCard { Layout.fillWidth: true }

            // 10. Voice
            SettingsSectionHeader { text: "Voice" }
            VoiceCard { Layout.fillWidth: true }

            // 11. Security
            SettingsSectionHeader { text: "Security" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "lock"
                    title: "Change Password"
                    chevron: true
                    enabled: !vm.updatingPassword
                    onClicked: passwordDialog.open()
                }
                SettingsRow {
                    Layout.fillWidth: true
                    tappable: false
                    iconName: "fingerprint"
                    title: "Two-Factor Authentication"
                    subtitle: "Not enabled"
                }
            }

            // 12. About
            SettingsSectionHeader { text: "About" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsRow {
                    Layout.fillWidth: true
                    tappable: false
                    iconName: "info"
                    title: "Version"
                    subtitle: "0.1.0 (MVP)"
                }
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "logout"
                    iconColor: screen.coral
                    title: "Sign Out"
                    titleColor: screen.coral
                    enabled: !vm.signingOut
                    onClicked: vm.signOut()
                }
            }
        }
    }

    function editProfile(title: string, label: string, value: string) {
        profileDialog.title = title
        profileDialog.fieldLabel = label
        profileDialog.value = value
        profileDialog.open()
    }

    ProfileEditDialog {
        id: profileDialog
        onSaved: vm.showMessage("Profile edits require a real backend (Tier 4 placeholder).")
    }
    ChangePasswordDialog {
        id: passwordDialog
        onAnswered: (newPassword, confirmation) => vm.changePassword(newPassword, confirmation)
    }
}
