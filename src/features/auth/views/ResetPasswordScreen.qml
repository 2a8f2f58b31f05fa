pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Corvanell.shared.qml
import Corvanell.features.auth

// Choose a new password after following a recovery link; save signs in and
// goes home, cancel signs out and goes to the sign-in screen.
Rectangle {
    id: screen
    readonly property alias model: vm
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Set a new password"

    ResetPasswordViewModel {
        id: vm
        newPassword: newField.text
        confirmation: confirmField.text
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, col.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: col
            width: Math.min(400, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)
            spacing: 16
            VectorImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 56
                source: "qrc:/qt/qml/Corvanell/assets/icons/lock-reset.svg"
                tint: "#6C5CE7"
                Accessible.role: Accessible.Graphic
                Accessible.name: "Reset password"
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Set a new password"
                font: Theme.textTheme.headlineSmall.font
                color: Theme.textTheme.headlineSmall.color
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "We've verified your reset link. Pick a new password and you're back in."
                font: Theme.textTheme.bodyMedium.font
                color: "#868E96"
            }
            PasswordBox {
                id: newField
                objectName: "newPasswordField"
                label: "New password"
                showToggle: true
                onAccepted: confirmField.forceActiveFocus()
            }
            PasswordBox {
                id: confirmField
                objectName: "confirmPasswordField"
                label: "Confirm new password"
                onAccepted: vm.save()
            }
            Text {
                objectName: "errorLine"
                visible: vm.error.length > 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: vm.error
                color: "#E17055"
                font: Theme.textTheme.bodyMedium.font
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            ButtonBase {
                id: saveButton
                objectName: "saveButton"
                width: parent.width
                implicitHeight: 48
                enabled: !vm.saving
                onClicked: vm.save()
                Accessible.role: Accessible.Button
                Accessible.name: "Save and sign in"
                // Controls' buttons ignore the accessibility bus's press in this Qt.
                Accessible.onPressAction: if (enabled) clicked()
                contentItem: Item {
                    Text {
                        anchors.centerIn: parent
                        visible: !vm.saving
                        text: "Save and sign in"
                        font: Theme.buttonLabelFont()
                        color: Theme.buttonForeground
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: vm.saving
                        running: vm.saving
                        width: 20; height: 20
                    }
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: Theme.buttonBackground
                    opacity: saveButton.enabled || vm.saving ? 1 : 0.6
                }
            }
            ButtonBase {
                id: cancelButton
                objectName: "cancelButton"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !vm.saving
                onClicked: vm.cancel()
                Accessible.role: Accessible.Button
                Accessible.name: "Cancel and sign out"
                // Controls' buttons ignore the accessibility bus's press in this Qt.
                Accessible.onPressAction: if (enabled) clicked()
                contentItem: Text {
                    text: "Cancel and sign out"
                    font: Theme.buttonLabelFont()
                    color: Theme.dark ? Theme.cream : "#6C5CE7"
                    opacity: cancelButton.enabled ? 1 : 0.5
                }
                background: null
            }
        }
    }

    // A plain TextInput in a SecretTextBox, which answers for it on the
    // accessibility bus (a password field named by the label, its text the
    // bullets shown), not a Controls TextField: with a password echo mode the
    // TextField reports an empty name on the bus in this Qt.
    component PasswordBox: FocusScope {
        id: box
        property string label
        property bool showToggle: false
        property alias text: field.text
        property alias input: field
        signal accepted()
        width: parent.width
        implicitHeight: 56
        height: implicitHeight

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.inputFocusedBorder : "#868E96"
        }
        VectorImage {
            x: 14; anchors.verticalCenter: parent.verticalCenter
            width: 20; height: 20
            source: "qrc:/qt/qml/Corvanell/assets/icons/lock.svg"
            tint: "#868E96"
        }
        SecretTextBox {
            focus: true
            anchors.left: parent.left
            anchors.leftMargin: 44
            anchors.right: parent.right
            anchors.rightMargin: box.showToggle ? 48 : 16
            anchors.verticalCenter: parent.verticalCenter
            height: field.implicitHeight
            input: field
            Accessible.name: box.label
            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: field.text.length === 0 && field.preeditText.length === 0
                text: box.label
                font: field.font
                color: "#868E96"
                elide: Text.ElideRight
            }
            // No Accessible properties here: see SecretTextBox.
            TextInput {
                id: field
                focus: true
                anchors.fill: parent
                clip: true
                echoMode: vm.showPassword ? TextInput.Normal : TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                font: Theme.textFont("bodyLarge")
                color: Theme.onSurface
                selectByMouse: true
                activeFocusOnTab: true
                onAccepted: box.accepted()
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                acceptedButtons: Qt.NoButton
            }
        }
        ButtonBase {
            visible: box.showToggle
            anchors.right: parent.right; anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 36; implicitHeight: 36
            focusPolicy: Qt.TabFocus
            onClicked: vm.showPassword = !vm.showPassword
            ToolTip.visible: hovered
            ToolTip.text: vm.showPassword ? "Hide password" : "Show password"
            Accessible.role: Accessible.Button
            Accessible.name: ToolTip.text
            Accessible.onPressAction: clicked()
            contentItem: VectorImage {
                width: 20; height: 20
                source: vm.showPassword ? "qrc:/qt/qml/Corvanell/assets/icons/eye-off.svg" : "qrc:/qt/qml/Corvanell/assets/icons/eye.svg"
                tint: "#868E96"
            }
            background: null
        }
    }
}
