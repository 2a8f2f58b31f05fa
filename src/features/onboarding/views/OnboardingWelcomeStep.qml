import QtQuick
import Corvanell.shared.qml
import Corvanell.features.onboarding

// The wizard's first step: what Corvanell is, and the way on. The picture and
// its two lines sit in the middle of the room above the button, at whole
// pixels (no layout module: the signed-in start's first frame loads none).
Item {
    id: step
    // The wizard's state, and the screen that shows the step.
    required property OnboardingViewModel vm
    required property OnboardingScreen screen
    readonly property int spacing: 16

    Column {
        id: middle
        width: parent.width
        y: Math.round((step.height - getStarted.height - step.spacing - height) / 2)
        spacing: step.spacing
        SolvaneIcon {
            x: Math.round((middle.width - width) / 2)
            name: "users"
            size: 100
            color: "#6C5CE7"
            Accessible.name: "Your AI team"
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Welcome to Corvanell"
            font: Theme.textFont("displayMedium")
            color: Theme.textColors.displayMedium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Your personal AI team.\nAccessible, secure, yours."
            font: Theme.textFont("bodyLarge")
            color: step.screen.grey
        }
    }
    AppButton {
        id: getStarted
        y: step.height - height
        width: parent.width
        label: "Get Started"
        callback: function() { step.vm.nextStep() }
    }
}
