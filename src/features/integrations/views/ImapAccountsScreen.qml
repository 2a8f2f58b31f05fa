pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.integrations

// The user's IMAP mailboxes: the list, the add/edit dialog and removal.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property alias editor: editorDialog
    readonly property alias removeDialog: confirmDialog
    readonly property bool menuShown: App.widthClass(width) < 2
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Custom email accounts"

    ImapAccountsScreenModel {
        id: vm
        onSaved: editorDialog.close()
    }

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
            Accessible.onPressAction: App.go("/integrations")
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            onClicked: App.go("/integrations")
            contentItem: Item {
                SettingsIcon { anchors.centerIn: parent; name: "back"; size: 22; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Custom email accounts"
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: scroller
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(760, scroller.width - 32)
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: "IMAP accounts feed your morning brief alongside Gmail and Outlook. Use an app-specific password if your provider requires one (Fastmail, ProtonBridge, iCloud)."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: "#868E96"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            SettingsCard {
                Layout.fillWidth: true
                visible: vm.accounts.count === 0
                padding: 20
                Accessible.role: Accessible.Grouping
                Accessible.name: "No custom email accounts yet"
                Text {
                    Layout.fillWidth: true
                    text: "No custom email accounts yet"
                    font: Theme.textFont("titleSmall")
                    color: Theme.textColors.titleSmall
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: "Tap \"Add account\" to wire one up. Your briefing will read from it on the next generation."
                    wrapMode: Text.WordWrap
                    font: Theme.textFont("bodySmall")
                    color: "#868E96"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Repeater {
                model: vm.accounts
                delegate: SettingsCard {
                    id: tile
                    required property var model
                    required property int index
                    Layout.fillWidth: true
                    padding: 16
                    Accessible.role: Accessible.Grouping
                    Accessible.name: tile.model.displayName
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        IntegrationGlyph {
                            name: "alternate_email"
                            size: 26
                            color: "#6C5CE7"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: tile.model.displayName
                                elide: Text.ElideRight
                                font: Theme.textFont("titleSmall")
                                color: Theme.textColors.titleSmall
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                Layout.fillWidth: true
                                text: tile.model.line
                                elide: Text.ElideRight
                                font: Theme.textFont("bodySmall")
                                color: "#868E96"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        AppButton {
                            label: "\u22EE"
                            variant: "icon"
                            tint: "#495057"
                            callback: function() { tileMenu.open() }
                            Accessible.name: "Options for " + tile.model.displayName
                            Menu {
                                id: tileMenu
                                MenuItem {
                                    text: "Edit"
                                    Accessible.name: "Edit " + tile.model.displayName
                                    onTriggered: editorDialog.openFor(vm.accounts.get(tile.index))
                                }
                                MenuItem {
                                    text: "Remove"
                                    Accessible.name: "Remove " + tile.model.displayName
                                    onTriggered: confirmDialog.ask(vm.accounts.get(tile.index))
                                }
                            }
                        }
                    }
                }
            }

            AppButton {
                label: "+ Add account"
                Accessible.name: "Add account"
                callback: function() { editorDialog.openFor(null) }
            }
        }
    }

    // "Remove account?": only "Remove" removes; Cancel, Escape or a tap
    // outside keep the account.
    Popup {
        id: confirmDialog
        property var account: null
        function ask(account) {
            confirmDialog.account = account
            open()
        }
        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? Math.max(16, (parent.height - height) / 2) : 0
        width: Math.min(420, (parent ? parent.width : 420) - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: "Remove account?"
            Text {
                text: "Remove account?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "This stops your briefing from reading " + (confirmDialog.account ? confirmDialog.account.email : "") + ". Your inbox is not affected."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: Theme.onSurface
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Flow {
                Layout.fillWidth: true
                layoutDirection: Qt.RightToLeft
                spacing: 8
                AppButton {
                    label: "Remove"
                    tint: Theme.error
                    variant: "text"
                    callback: function() {
                        const id = confirmDialog.account ? confirmDialog.account.id : ""
                        confirmDialog.close()
                        if (id !== "") vm.remove(id)
                    }
                }
                AppButton {
                    label: "Cancel"
                    variant: "text"
                    callback: function() { confirmDialog.close() }
                }
            }
        }
    }

    // "Add IMAP account" / "Edit account". The form is checked only on Save.
    Popup {
        id: editorDialog
        property var account: null
        property var errors: ({})
        readonly property bool adding: account === null
        function openFor(account) {
            editorDialog.account = account
            errors = {}
            nameField.text = account ? account.displayName : ""
            emailField.text = account ? account.email : ""
            hostField.text = account ? account.imapHost : ""
            portField.text = account ? String(account.imapPort) : "993"
            userField.text = account ? account.username : ""
            passwordField.text = ""
            sslSwitch.checked = account ? account.useSsl : true
            smtpHostField.text = account ? account.smtpHost : ""
            smtpPortField.text = account ? String(account.smtpPort) : "465"
            open()
        }
        function fields() {
            return {
                displayName: nameField.text, email: emailField.text, imapHost: hostField.text,
                imapPort: portField.text, username: userField.text, password: passwordField.text,
                useSsl: sslSwitch.checked, smtpHost: smtpHostField.text, smtpPort: smtpPortField.text
            }
        }
        function save() {
            const f = fields()
            errors = vm.validate(f, adding)
            if (Object.keys(errors).length > 0) return
            vm.save(adding ? "" : account.id, f)
        }
        onClosed: passwordField.text = ""

        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? Math.max(16, (parent.height - height) / 2) : 0
        width: Math.min(480, (parent ? parent.width : 480) - 32)
        height: Math.min(implicitHeight, (parent ? parent.height : 800) - 32)
        padding: 24
        closePolicy: vm.saving ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        background: Rectangle { radius: 16; color: Theme.cardColor }

        // The one child: the popup takes its implicit size.
        Flickable {
            anchors.fill: parent
            implicitWidth: form.implicitWidth
            implicitHeight: form.implicitHeight
            contentHeight: form.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: form
                width: parent.width
                spacing: 8
                Accessible.role: Accessible.Dialog
                Accessible.name: editorDialog.adding ? "Add IMAP account" : "Edit account"
                Text {
                    text: editorDialog.adding ? "Add IMAP account" : "Edit account"
                    font: Theme.textFont("titleLarge")
                    color: Theme.textColors.titleLarge
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ImapField { id: nameField; errors: editorDialog.errors; key: "displayName"; label: "Display name" }
                ImapField { id: emailField; errors: editorDialog.errors; key: "email"; label: "Email address" }
                SettingsDivider { Layout.fillWidth: true }
                ImapField { id: hostField; errors: editorDialog.errors; key: "imapHost"; label: "IMAP server"; hint: "imap.fastmail.com" }
                ImapField { id: portField; errors: editorDialog.errors; key: "imapPort"; label: "IMAP port"; numeric: true }
                ImapField { id: userField; errors: editorDialog.errors; key: "username"; label: "Username"; hint: "Often the same as your email" }
                ColumnLayout {
                    id: passwordField
                    readonly property string key: "password"
                    readonly property string label: editorDialog.adding ? "Password" : "New password (leave blank to keep)"
                    property alias text: passwordInput.text
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        text: passwordField.label
                        font: Theme.textFont("labelMedium")
                        color: "#868E96"
                        Accessible.ignored: true
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 40
                        radius: Theme.inputRadius
                        color: Theme.inputFill
                        border.width: passwordInput.activeFocus ? 2 : 1
                        border.color: editorDialog.errors.password ? Theme.error
                                      : passwordInput.activeFocus ? Theme.inputFocusedBorder : (Theme.dark ? Theme.lineDark : Theme.line)
                        SecretTextBox {
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            height: passwordInput.implicitHeight
                            input: passwordInput
                            Accessible.name: passwordField.label
                            // No Accessible properties here: see SecretTextBox.
                            TextInput {
                                id: passwordInput
                                anchors.fill: parent
                                clip: true
                                echoMode: TextInput.Password
                                passwordCharacter: "\u2022"
                                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                font: Theme.textFont("bodyLarge")
                                color: Theme.onSurface
                                selectByMouse: true
                                activeFocusOnTab: true
                            }
                        }
                    }
                    Text {
                        visible: !!editorDialog.errors.password
                        text: editorDialog.errors.password || ""
                        font: Theme.textFont("bodySmall")
                        color: Theme.error
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: passwordField.label + ": " + text
                    }
                }
                AppSwitch {
                    id: sslSwitch
                    Layout.fillWidth: true
                    text: "Use SSL (port 993)"
                    checked: true
                }
                Text {
                    Layout.fillWidth: true
                    text: "Off uses STARTTLS on port 143. Most modern providers want SSL."
                    wrapMode: Text.WordWrap
                    font: Theme.textFont("bodySmall")
                    color: "#868E96"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                SettingsDivider { Layout.fillWidth: true }
                Text {
                    Layout.fillWidth: true
                    text: "Optional \u2014 SMTP for future \"agent can send\""
                    font: Theme.textFont("labelSmall")
                    color: "#868E96"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ImapField { id: smtpHostField; errors: editorDialog.errors; key: "smtpHost"; label: "SMTP server (optional)" }
                ImapField { id: smtpPortField; errors: editorDialog.errors; key: "smtpPort"; label: "SMTP port"; numeric: true }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    layoutDirection: Qt.RightToLeft
                    spacing: 8
                    AppButton {
                        label: vm.saving ? "Saving\u2026" : "Save"
                        callback: vm.saving ? null : function() { editorDialog.save() }
                    }
                    AppButton {
                        label: "Cancel"
                        variant: "text"
                        callback: vm.saving ? null : function() { editorDialog.close() }
                    }
                }
            }
        }
    }

    // A labelled, dense, outlined text field with its "Required" line.
    component ImapField: ColumnLayout {
        id: imapField
        required property string key
        property alias label: box.label
        property alias hint: box.hint
        property alias text: box.text
        property bool numeric: false
        property var errors: ({})
        readonly property string error: errors[key] || ""
        Layout.fillWidth: true
        spacing: 2
        SettingsField {
            id: box
            Layout.fillWidth: true
            compact: true
            input.inputMethodHints: imapField.numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
        }
        Text {
            visible: imapField.error !== ""
            text: imapField.error
            font: Theme.textFont("bodySmall")
            color: Theme.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: imapField.label + ": " + text
        }
    }
}
