import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.onboarding

// The wizard's last step: the first agent.
ColumnLayout {
    id: step
    // The wizard's state, and the screen that shows the step.
    required property OnboardingViewModel vm
    required property OnboardingScreen screen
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
        text: "Hi " + step.vm.userName + "!"
        font: Theme.textFont("displaySmall")
        color: Theme.textColors.displaySmall
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Let's create your first AI agent.\nThey'll introduce themselves and ask\na few questions to get set up."
        font: Theme.textFont("bodyLarge")
        color: step.screen.grey
    }
    Item { Layout.fillHeight: true }
    AppButton {
        Layout.fillWidth: true
        label: "Create My First Agent"
        callback: step.vm.finishing ? null : function() { step.screen.openRolePicker() }
    }
    AppButton {
        Layout.alignment: Qt.AlignHCenter
        label: "Skip for now"
        variant: "text"
        tint: step.screen.grey
        callback: step.vm.finishing ? null : function() { step.vm.skip() }
    }
}
