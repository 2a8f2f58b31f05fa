import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.chat

// One tool call of the agent: a summary line that expands to the call's
// input and output and a plain-English explanation on demand.
Rectangle {
    id: card
    property string messageId: ""
    property string toolName: ""
    property var toolInput: null
    property var toolOutput: null
    property bool isError: false
    property bool expanded: false
    readonly property color tint: isError ? "#D63031" : Theme.violet

    implicitHeight: column.implicitHeight + 16
    radius: 10
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.06)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
    border.width: 1

    ToolCallExplainer {
        id: explainer
        messageId: card.messageId
        toolName: card.toolName
        toolInput: card.toolInput
        toolOutput: card.toolOutput
        isError: card.isError
    }

    ColumnLayout {
        id: column
        x: 10
        y: 8
        width: card.width - 20
        spacing: 6

        ItemDelegate {
            id: header
            Layout.fillWidth: true
            padding: 2
            background: Item {}
            readonly property string title: (card.isError ? "Tool failed: " : "Used tool: ") + card.toolName
            Accessible.role: Accessible.Button
            Accessible.name: title
            Accessible.description: card.expanded ? "Collapse" : "Expand"
            Accessible.onPressAction: card.expanded = !card.expanded
            onClicked: card.expanded = !card.expanded
            contentItem: RowLayout {
                spacing: 8
                SolvaneIcon {
                    name: card.isError ? "flag" : "settings"
                    size: 16
                    color: card.tint
                }
                Text {
                    Layout.fillWidth: true
                    text: header.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: card.tint
                    elide: Text.ElideRight
                }
                Text {
                    text: card.expanded ? "▴" : "▾"
                    color: card.tint
                    font.pixelSize: 14
                }
            }
        }

        // The explain section: one of spinner, error, explanation, or the button.
        // qmllint disable unqualified
        Loader {
            Layout.fillWidth: true
            active: card.expanded
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 4
                RowLayout {
                    visible: explainer.explaining
                    spacing: 6
                    BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: explainer.explaining }
                    Text { text: "Explaining…"; font.pixelSize: 13; color: "#666666" }
                }
                RowLayout {
                    visible: !explainer.explaining && explainer.errorText.length > 0
                    Layout.fillWidth: true
                    spacing: 6
                    Text { text: "⚠"; color: "#D63031" }
                    Text {
                        Layout.fillWidth: true
                        text: explainer.errorText
                        textFormat: Text.PlainText
                        color: "#D63031"
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AppButton {
                        label: "Retry"
                        variant: "text"
                        callback: function() { explainer.ask(true) }
                    }
                }
                ColumnLayout {
                    visible: !explainer.explaining && explainer.errorText.length === 0
                             && explainer.explanation.length > 0
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        SolvaneIcon { name: "sparkle"; size: 14; color: card.tint }
                        Text {
                            Layout.fillWidth: true
                            text: "Plain English"
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: card.tint
                        }
                        AppButton {
                            label: "↻"
                            variant: "icon"
                            tint: Theme.ink
                            callback: function() { explainer.ask(true) }
                            Accessible.name: "Explain again"
                            ToolTip.visible: hovered
                            ToolTip.text: "Explain again"
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: explainer.explanation
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                AppButton {
                    visible: !explainer.explaining && explainer.errorText.length === 0
                             && explainer.explanation.length === 0
                    label: "Explain this in plain English"
                    variant: "text"
                    callback: function() { explainer.ask(false) }
                }
            }
        }

        // qmllint enable unqualified
        Text {
            visible: card.expanded
            text: "Input"
            font.pixelSize: 11
            color: "#777777"
        }
        TextEdit {
            visible: card.expanded
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: card.toolInput === null || card.toolInput === undefined ? "{}" : card.toolInput
            textFormat: TextEdit.PlainText
            font.family: "JetBrains Mono"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: "Input: " + text
        }
        Text {
            visible: card.expanded
            text: card.isError ? "Error" : "Output"
            font.pixelSize: 11
            color: "#777777"
        }
        TextEdit {
            visible: card.expanded
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: card.toolOutput === null || card.toolOutput === undefined ? "" : card.toolOutput
            textFormat: TextEdit.PlainText
            font.family: "JetBrains Mono"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: (card.isError ? "Error: " : "Output: ") + text
        }
    }
}
