import QtQuick
import Corvanell.shared.qml
import Corvanell.features.onboarding

// The first-run wizard: welcome, the name the agents use, an optional model
// key, and the first agent. The state lives in C++ and survives leaving the
// screen; each step is rebuilt when it is shown again. Each step is a file of
// its own, compiled when it is first shown: the welcome step needs no control
// style, so a signed-in start shows its first frame without loading one.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property color grey: "#868E96"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Set up Corvanell"

    function openRolePicker() { rolePicker.open() }

    OnboardingViewModel { id: vm }

    Loader {
        id: stepLoader
        readonly property var files: ["OnboardingWelcomeStep.qml", "OnboardingProfileStep.qml",
                                      "OnboardingProviderStep.qml", "OnboardingFirstAgentStep.qml"]
        property int shown: -1
        anchors.fill: parent
        anchors.margins: 24
        function follow() {
            if (shown === vm.step) return
            shown = vm.step
            setSource(Qt.resolvedUrl(files[vm.step]), { vm: vm, screen: screen })
        }
        Component.onCompleted: follow()
        Connections {
            target: vm
            function onStateChanged() { stepLoader.follow() }
        }
    }

    // The role sheet (its roles, cards and dialogs) is compiled and built the
    // first time it is asked for, and opens as it is built.
    Loader {
        id: rolePicker
        function open() {
            if (item) item.visible = true
            else setSource(Qt.resolvedUrl("../../permissions/views/RolePickerSheet.qml"), { visible: true })
        }
        Connections {
            target: rolePicker.item
            ignoreUnknownSignals: true
            function onPicked(roleId) { vm.createFirstAgent(roleId) }
        }
    }
}
