import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// A new delegation rule: the teammate, the task types (comma-separated) and
// whether the user approves each hand-off.
BottomSheet {
    id: sheet
    property var targets: null
    signal saved(string targetId, string taskTypes, bool requiresApproval)
    title: "New delegation rule"
    readonly property alias targetBox: targetBox
    readonly property alias typesField: typesField
    readonly property alias approvalSwitch: approval

    function show() {
        targetBox.currentIndex = targets && targets.count > 0 ? 0 : -1
        typesField.text = ""
        approval.checked = false
        open()
    }
    function save() {
        if (targetBox.currentIndex < 0) return
        saved(targets.get(targetBox.currentIndex).id, typesField.text, approval.checked)
        close()
    }

    Text {
        text: "New delegation rule"
        font: Theme.textFont("titleLarge")
        color: Theme.textColors.titleLarge
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text { text: "Delegate to"; color: "#868E96"; font.pixelSize: 12 }
    AppComboBox {
        id: targetBox
        Layout.fillWidth: true
        model: sheet.targets
        textRole: "name"
        valueRole: "id"
        Accessible.name: "Delegate to"
    }
    Text { text: "For task types (comma-separated)"; color: "#868E96"; font.pixelSize: 12 }
    TextField {
        id: typesField
        Layout.fillWidth: true
        placeholderText: "e.g. research, scheduling"
        Accessible.role: Accessible.EditableText
        Accessible.name: "For task types (comma-separated)"
    }
    RowLayout {
        Layout.fillWidth: true
        Text { Layout.fillWidth: true; text: "Requires my approval"; color: Theme.onSurface }
        AppSwitch {
            id: approval
            Accessible.name: "Requires my approval"
        }
    }
    AppButton {
        Layout.fillWidth: true
        label: "Save rule"
        enabled: targetBox.currentIndex >= 0
        callback: function() { sheet.save() }
    }
}
