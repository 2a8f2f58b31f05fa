import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell

// The steps are inline components a Loader makes in this document's context,
// so they reach `vm` and `screen` by id (qmllint cannot see that).
// qmllint disable unqualified

// The first-run wizard: welcome, the name the agents use, an optional model
// key, and the first agent. The state lives in C++ and survives leaving the
// screen; each step is rebuilt when it is shown again.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property color grey: "#868E96"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Set up Corvanell"

    OnboardingViewModel { id: vm }

    Loader {
        id: stepLoader
        anchors.fill: parent
        anchors.margins: 24
        sourceComponent: [welcomeStep, profileStep, providerStep, firstAgentStep][vm.step]
    }

    // The role sheet (its roles, cards and dialogs) is built the first time
    // it is asked for, not with the screen, and opens as it is built.
    Loader {
        id: rolePicker
        active: false
        function open() {
            if (active) item.visible = true
            else active = true
        }
        sourceComponent: RolePickerSheet {
            visible: true
            onPicked: function(roleId) { vm.createFirstAgent(roleId) }
        }
    }

    Component {
        id: welcomeStep
        ColumnLayout {
            spacing: 16
            Item { Layout.fillHeight: true }
            SolvaneIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "users"
                size: 100
                color: "#6C5CE7"
                Accessible.name: "Your AI team"
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Welcome to Corvanell"
                font: Theme.textFont("displayMedium")
                color: Theme.textColor("displayMedium")
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Your personal AI team.\nAccessible, secure, yours."
                font: Theme.textFont("bodyLarge")
                color: screen.grey
            }
            Item { Layout.fillHeight: true }
            AppButton {
                Layout.fillWidth: true
                label: "Get Started"
                callback: function() { vm.nextStep() }
            }
        }
    }

    Component {
        id: profileStep
        ColumnLayout {
            spacing: 16
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "What should your agents\ncall you?"
                font: Theme.textFont("displaySmall")
                color: Theme.textColor("displaySmall")
                Accessible.role: Accessible.Heading
                Accessible.name: "What should your agents call you?"
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "This is how your AI team will address you."
                font: Theme.textFont("bodyLarge")
                color: screen.grey
            }
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                hint: "Enter your name"
                onTextChanged: vm.setUserName(text)
                onSubmitted: if (vm.isNameAcceptable(text)) vm.nextStep()
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                AppButton {
                    label: "Back"
                    outlined: true
                    callback: function() { vm.previousStep() }
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    label: "Next"
                    callback: vm.isNameAcceptable(nameField.text) ? function() { vm.nextStep() } : null
                }
            }
        }
    }

    Component {
        id: providerStep
        ColumnLayout {
            spacing: 16
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Bring your AI brain"
                font: Theme.textFont("displaySmall")
                color: Theme.textColor("displaySmall")
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Pick an AI provider and paste an API key. The key stays on your device \u2014 Corvanell never sees it."
                font: Theme.textFont("bodyLarge")
                color: screen.grey
            }
            ListView {
                id: cards
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 12
                model: vm.providers
                delegate: ProviderKeyCard {
                    required property var modelData
                    width: cards.width
                    card: modelData
                    saving: vm.saving
                    onUseThis: vm.expandProvider(modelData.id)
                    onSaveKey: function(key) { vm.saveKey(modelData.id, key) }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                AppButton {
                    label: "Back"
                    outlined: true
                    callback: vm.saving ? null : function() { vm.previousStep() }
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: skipKey
                    text: "Skip for now"
                    flat: true
                    enabled: !vm.saving
                    onClicked: vm.nextStep()
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                }
                AppButton {
                    label: "Next"
                    callback: vm.hasAnyKey ? function() { vm.nextStep() } : null
                }
            }
        }
    }

    Component {
        id: firstAgentStep
        ColumnLayout {
            spacing: 16
            Item { Layout.fillHeight: true }
            SolvaneIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "spark"
                size: 80
                color: "#00CEC9"
                Accessible.name: "Your first agent"
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Hi " + vm.userName + "!"
                font: Theme.textFont("displaySmall")
                color: Theme.textColor("displaySmall")
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Let's create your first AI agent.\nThey'll introduce themselves and ask\na few questions to get set up."
                font: Theme.textFont("bodyLarge")
                color: screen.grey
            }
            Item { Layout.fillHeight: true }
            AppButton {
                Layout.fillWidth: true
                label: "Create My First Agent"
                callback: vm.finishing ? null : function() { rolePicker.open() }
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: "Skip for now"
                flat: true
                enabled: !vm.finishing
                palette.buttonText: screen.grey
                onClicked: vm.skip()
                Accessible.role: Accessible.Button
                Accessible.name: text
            }
        }
    }
}
