import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.auth

// Sign in with e-mail and password, create an account, ask for a reset
// e-mail, or start Google / Apple sign-in. Leaving after a sign-in is the
// router's work.
Rectangle {
    id: screen
    property bool signupMode: false
    readonly property alias model: vm
    readonly property string layoutName: Theme.widthClass(width)
    color: Theme.ink
    Accessible.role: Accessible.Pane
    Accessible.name: vm.signupMode ? "Create your account" : "Welcome back"

    LoginViewModel {
        id: vm
        email: emailField.text
        password: passwordField.text
        Component.onCompleted: signupMode = screen.signupMode  // the start mode only
    }

    BackdropPhoto { id: backdrop; anchors.fill: parent; alignment: 0.4 }
    ContrastScrim { anchors.fill: parent }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        AuthGlassCard {
            id: card
            objectName: "loginCard"
            width: screen.layoutName === "mobile" ? flick.width - 40 : Math.min(screen.layoutName === "tablet" ? 520 : 460, flick.width - 40)
            height: implicitHeight
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)
            elevated: screen.layoutName !== "mobile"
            padding: 28
            backdrop: backdrop

            Column {
                width: parent.width
                spacing: 0
                Text {
                    objectName: "title"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: vm.signupMode ? "Create your account" : "Welcome back"
                    font: Theme.displayFont(26, 500, false)
                    color: Theme.cream
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { width: 1; height: 6 }
                Text {
                    objectName: "subtitle"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: vm.signupMode ? "Start building your AI team in under a minute." : "Sign in to continue with your corvanell."
                    font: Theme.font("md")
                    color: Theme.textOnDarkMuted
                }
                Item { width: 1; height: 22 }
                AuthField {
                    id: emailField
                    objectName: "emailField"
                    label: "Email"
                    hint: "you@company.com"
                    inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    autofocus: true
                    onSubmitted: passwordField.input.forceActiveFocus()
                }
                AuthField {
                    id: passwordField
                    objectName: "passwordField"
                    // Read by the eye toggle, which the field builds outside
                    // this file's context.
                    readonly property LoginViewModel viewModel: vm
                    label: "Password"
                    hint: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                    obscure: !vm.showPassword
                    onSubmitted: vm.submit()
                    trailing: Component {
                        ButtonBase {
                            id: eye
                            // The view model of the password field this button sits in.
                            readonly property var model: {
                                for (let p = eye.parent; p; p = p.parent) {
                                    if (p.objectName === "passwordField")
                                        return p.viewModel
                                }
                                return null
                            }
                            readonly property bool shown: eye.model ? eye.model.showPassword : false
                            implicitWidth: 36; implicitHeight: 36
                            onClicked: if (eye.model) eye.model.showPassword = !eye.model.showPassword
                            Accessible.role: Accessible.Button
                            Accessible.name: eye.shown ? "Hide password" : "Show password"
                            Accessible.onPressAction: clicked()
                            ToolTip.text: Accessible.name
                            contentItem: VectorImage {
                                width: 18; height: 18
                                source: eye.shown ? "qrc:/qt/qml/Corvanell/assets/icons/eye-off.svg" : "qrc:/qt/qml/Corvanell/assets/icons/eye.svg"
                                tint: Theme.textOnDarkMuted
                            }
                            background: null
                        }
                    }
                }
                Text {
                    objectName: "errorLine"
                    visible: vm.error.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: vm.error
                    font: Theme.font("sm", 500)
                    color: "#FFC4B8"
                    bottomPadding: 10
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                Text {
                    objectName: "infoLine"
                    visible: vm.info.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: vm.info
                    font: Theme.font("sm", 500)
                    color: "#34D399"
                    bottomPadding: 10
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                AuthPrimaryButton {
                    objectName: "submitButton"
                    width: parent.width
                    implicitHeight: 54
                    label: vm.signupMode ? "Create account" : "Sign in"
                    busy: vm.busy
                    callback: function() { vm.submit() }
                }
                Item { width: 1; height: 10 }
                // Sign-in mode: "Forgot password?" at the left and the mode
                // link at the right, or under it when the two do not fit side
                // by side; sign-up mode: the mode link alone, centred. Placed
                // by x and y, not anchors: with its anchors switched by
                // bindings, the flip to sign-in stretched the mode link over
                // the whole row, on top of "Forgot password?".
                Item {
                    id: links
                    objectName: "linkRow"
                    readonly property bool stacked: !vm.signupMode
                                                    && forgotLink.implicitWidth + modeLink.implicitWidth + 8 > width
                    width: parent.width
                    height: Math.max(36, stacked ? forgotLink.height + modeLink.height : modeLink.height)
                    LinkButton {
                        id: forgotLink
                        objectName: "forgotButton"
                        visible: !vm.signupMode
                        x: 0
                        label: "Forgot password?"
                        color: Theme.sun
                        enabled: !vm.busy
                        onClicked: vm.forgotPassword()
                    }
                    LinkButton {
                        id: modeLink
                        objectName: "modeButton"
                        x: vm.signupMode ? (links.width - width) / 2 : links.width - width
                        y: links.stacked ? forgotLink.height : 0
                        label: vm.signupMode ? "Have an account? Sign in" : "New here? Create account"
                        color: Theme.cream
                        onClicked: vm.toggleMode()
                    }
                }
                AuthDivider { label: "or" }
                AuthSocialRow {
                    objectName: "socialRow"
                    providers: ["google", "apple"]
                    onPressed: function(provider) { vm.social(provider) }
                }
                Item { width: 1; height: 12 }
                LinkButton {
                    objectName: "backButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    label: "\u2190 Back"
                    color: Theme.textOnDarkMuted
                    weight: 500
                    onClicked: App.go("/welcome")
                }
            }
        }
    }

    component LinkButton: ButtonBase {
        id: link
        property string label
        property color color
        property int weight: 600
        padding: 6
        Accessible.role: Accessible.Button
        Accessible.name: label
        // Controls' buttons ignore the accessibility bus's press in this Qt.
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: Text {
            text: link.label
            font: Theme.font("sm", link.weight)
            color: link.color
            opacity: link.enabled ? 1 : 0.5
        }
        background: null
    }
}
