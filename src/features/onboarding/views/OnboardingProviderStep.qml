pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.onboarding

// The wizard's third step: an optional model key.
ColumnLayout {
    id: step
    // The wizard's state, and the screen that shows the step.
    required property OnboardingViewModel vm
    required property OnboardingScreen screen
    spacing: 16
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "Bring your AI brain"
        font: Theme.textFont("displaySmall")
        color: Theme.textColors.displaySmall
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "Pick an AI provider and paste an API key. The key stays on your device \u2014 Corvanell never sees it."
        font: Theme.textFont("bodyLarge")
        color: step.screen.grey
    }
    ListView {
        id: cards
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 12
        model: step.vm.providers
        delegate: ProviderKeyCard {
            id: providerCard
            required property var model
            width: cards.width
            card: providerCard.model
            saving: step.vm.saving
            onUseThis: step.vm.expandProvider(providerCard.model.id)
            onSaveKey: function(key) { step.vm.saveKey(providerCard.model.id, key) }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        AppButton {
            label: "Back"
            outlined: true
            callback: step.vm.saving ? null : function() { step.vm.previousStep() }
        }
        Item { Layout.fillWidth: true }
        AppButton {
            id: skipKey
            label: "Skip for now"
            variant: "text"
            callback: step.vm.saving ? null : function() { step.vm.nextStep() }
        }
        AppButton {
            label: "Next"
            callback: step.vm.hasAnyKey ? function() { step.vm.nextStep() } : null
        }
    }
}
