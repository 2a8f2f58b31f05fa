import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml

// Hands a task to another agent: the target among the agents this one may
// delegate to, and the task.
BottomSheet {
    id: sheet
    property string agentName: ""
    property var candidates: []   // [{id, name}]
    property string selectedId: ""
    signal handOff(string targetId, string task)

    function show(name, list) {
        sheet.agentName = name
        sheet.candidates = list
        sheet.selectedId = list.length > 0 ? list[0].id : ""
        task.text = ""
        open()
    }

    readonly property bool canHandOff: selectedId.length > 0 && task.text.trim().length > 0

    title: sheet.candidates.length > 0 ? "Delegate" : sheet.agentName + " has no delegation rules yet"

    Text {
        Layout.fillWidth: true
        text: sheet.candidates.length > 0 ? "Delegate" : sheet.agentName + " has no delegation rules yet"
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    Text {
        visible: sheet.candidates.length === 0
        Layout.fillWidth: true
        text: "Add a delegation rule in the agent's settings first."
        wrapMode: Text.Wrap
        font.pixelSize: 13
    }
    Text { visible: sheet.candidates.length > 0; text: "Hand off to"; font.pixelSize: 12; color: "#6B6B7B" }
    ComboBox {
        id: target
        visible: sheet.candidates.length > 0
        Layout.fillWidth: true
        model: sheet.candidates
        textRole: "name"
        valueRole: "id"
        currentIndex: {
            for (let i = 0; i < sheet.candidates.length; ++i)
                if (sheet.candidates[i].id === sheet.selectedId) return i
            return -1
        }
        onActivated: sheet.selectedId = currentValue
        Accessible.name: "Hand off to"
    }
    TextArea {
        id: task
        visible: sheet.candidates.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: 3 * 22 + 16
        placeholderText: "What do you need them to do?"
        wrapMode: TextArea.Wrap
        Accessible.name: "Task"
        Accessible.description: placeholderText
    }
    AppButton {
        visible: sheet.candidates.length > 0
        Layout.fillWidth: true
        label: "Hand off"
        callback: sheet.canHandOff ? function() {
            sheet.handOff(sheet.selectedId, task.text.trim())
            sheet.close()
        } : null
    }
}
