import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.settings

// The key card of one hosted language-model provider: its state, the masked
// key with "Refresh model list" and "Remove key", or the key field with
// "Save key". The settings' error, shared by every card, shows at the end.
SettingsCard {
    id: card
    required property string providerId
    required property string label
    required property string keyHint
    required property string connectedDescription
    required property string setupDescription
    // The key field hides its text until its eye is pressed.
    property bool obscure: true
    readonly property alias model: vm
    padding: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    LlmKeyCardModel {
        id: vm
        providerId: card.providerId
        label: card.label
        onSaved: keyField.text = ""
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        SettingsIcon {
            name: vm.hasKey ? "check" : "info"
            color: vm.hasKey ? "#00B894" : "#868E96"
            size: 22
        }
        Text {
            objectName: "keyCardTitle"
            Layout.fillWidth: true
            text: vm.loading ? "Loading\u2026" : vm.hasKey ? card.label + " \u2014 connected" : card.label
            wrapMode: Text.WordWrap
            font: Theme.textFont("titleSmall")
            color: Theme.textColors.titleSmall
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Text {
        Layout.fillWidth: true
        Layout.topMargin: 6
        text: vm.hasKey ? card.connectedDescription : card.setupDescription
        wrapMode: Text.WordWrap
        font: Theme.textFont("bodySmall")
        color: "#868E96"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // With a key: the masked key and what can be done with it.
    Rectangle {
        visible: vm.hasKey
        Layout.fillWidth: true
        Layout.topMargin: 12
        implicitHeight: 40
        radius: 8
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : "#F4F1EA"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            SettingsIcon { name: "key"; size: 18 }
            Text {
                Layout.fillWidth: true
                text: vm.maskedKey
                elide: Text.ElideMiddle
                font.family: "JetBrains Mono"
                font.pixelSize: 13
                color: Theme.onSurface
                Accessible.role: Accessible.StaticText
                Accessible.name: card.label + " key " + text
            }
        }
    }
    RowLayout {
        visible: vm.hasKey
        Layout.fillWidth: true
        Layout.topMargin: 8
        SettingsButton {
            label: "Refresh model list"
            iconName: "refresh"
            busy: vm.refreshing
            enabled: !vm.busy && !vm.refreshing
            onClicked: vm.refreshModels()
        }
        Item { Layout.fillWidth: true }
        SettingsButton {
            label: "Remove key"
            iconName: "trash"
            tint: "#E17055"
            enabled: !vm.busy
            onClicked: vm.clearKey()
        }
    }

    // Without a key: the field and "Save key".
    SettingsField {
        id: keyField
        visible: !vm.hasKey
        Layout.fillWidth: true
        Layout.topMargin: 12
        label: card.label + " API key"
        hint: card.keyHint
        obscure: card.obscure
        canReveal: true
        onRevealToggled: card.obscure = !card.obscure
        onSubmitted: vm.saveKey(keyField.text)
    }
    SettingsButton {
        visible: !vm.hasKey
        Layout.alignment: Qt.AlignRight
        Layout.topMargin: 8
        label: "Save key"
        iconName: "save"
        busy: vm.busy
        enabled: !vm.busy
        onClicked: vm.saveKey(keyField.text)
    }

    Text {
        visible: vm.errorMessage.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: vm.errorMessage
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: "#E17055"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
