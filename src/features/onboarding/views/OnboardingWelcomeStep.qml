import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.onboarding

// The wizard's first step: what Corvanell is, and the way on.
ColumnLayout {
    id: step
    // The wizard's state, and the screen that shows the step.
    required property OnboardingViewModel vm
    required property OnboardingScreen screen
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
        color: Theme.textColors.displayMedium
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Your personal AI team.\nAccessible, secure, yours."
        font: Theme.textFont("bodyLarge")
        color: step.screen.grey
    }
    Item { Layout.fillHeight: true }
    AppButton {
        Layout.fillWidth: true
        label: "Get Started"
        callback: function() { step.vm.nextStep() }
    }
}
