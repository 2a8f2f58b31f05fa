import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.onboarding

// The wizard's second step: the name the agents use.
ColumnLayout {
    id: step
    // The wizard's state, and the screen that shows the step.
    required property OnboardingViewModel vm
    required property OnboardingScreen screen
    spacing: 16
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "What should your agents\ncall you?"
        font: Theme.textFont("displaySmall")
        color: Theme.textColors.displaySmall
        Accessible.role: Accessible.Heading
        Accessible.name: "What should your agents call you?"
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "This is how your AI team will address you."
        font: Theme.textFont("bodyLarge")
        color: step.screen.grey
    }
    AppTextField {
        id: nameField
        objectName: "nameField"
        Layout.fillWidth: true
        hint: "Enter your name"
        onTextChanged: step.vm.setUserName(text)
        onSubmitted: if (step.vm.isNameAcceptable(text)) step.vm.nextStep()
    }
    Item { Layout.fillHeight: true }
    RowLayout {
        Layout.fillWidth: true
        AppButton {
            label: "Back"
            outlined: true
            callback: function() { step.vm.previousStep() }
        }
        Item { Layout.fillWidth: true }
        AppButton {
            label: "Next"
            callback: step.vm.isNameAcceptable(nameField.text) ? function() { step.vm.nextStep() } : null
        }
    }
}
