pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.chat

// The editor a proposal's Modify opens, by its kind: pick a folder, edit a
// text, or choose one option. Confirming hands back the changed values as
// compact JSON; Cancel hands back nothing. Each opening starts from the
// proposal's own values again.
Popup {
    id: sheet
    property var proposal: ({})
    property string selectedKey: ""
    signal confirmed(string result)

    function show(p) {
        sheet.proposal = p
        state.kind = p.kind
        state.payload = p.payload || ""
        state.modifyOptions = p.modifyOptions || ""
        sheet.selectedKey = state.selectedKey
        textArea.text = state.text
        if (p.kind === "confirm") return
        open()
        if (p.kind === "textEdit") textArea.forceActiveFocus()
    }

    readonly property string result: state.resultFor(sheet.selectedKey, textArea.text)

    ProposalEditorState { id: state }

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 480
    x: parent ? (parent.width - width) / 2 : 0
    height: parent ? Math.min(implicitHeight, parent.height * 0.85) : implicitHeight
    y: parent ? parent.height - height : 0
    padding: 20
    background: Rectangle { radius: 20; color: Theme.cardColor }

    ColumnLayout {
        spacing: 10
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.proposal.title || "Modify"
        Text {
            Layout.fillWidth: true
            text: sheet.proposal.title || ""
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: (sheet.proposal.description || "").trim().length > 0
            text: sheet.proposal.description || ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#6B6B7B"
            wrapMode: Text.Wrap
        }

        // Folders or choices.
        Text {
            visible: state.kind !== "textEdit" && state.options.count === 0
            text: state.kind === "folderPick" ? "No folders available to choose from." : "No choices available."
            font.pixelSize: 13
        }
        ScrollView {
            visible: state.kind !== "textEdit" && state.options.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(options.implicitHeight, 320)
            clip: true
            Column {
                id: options
                width: sheet.availableWidth
                // Made afresh at each opening, so the checks follow the selection again.
                Repeater {
                    model: sheet.visible ? state.options : null
                    RadioDelegate {
                        id: option
                        required property var model
                        width: options.width
                        text: option.model.label
                        // The label as plain text (a style's label reads tags in it).
                        contentItem: Text {
                            leftPadding: option.mirrored ? option.indicator.width + option.spacing : 0
                            rightPadding: option.mirrored ? 0 : option.indicator.width + option.spacing
                            text: option.text
                            textFormat: Text.PlainText
                            font: option.font
                            color: Theme.ink
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        checked: option.model.key === sheet.selectedKey
                        Accessible.name: option.model.label
                        Accessible.onPressAction: sheet.selectedKey = option.model.key
                        onClicked: sheet.selectedKey = option.model.key
                    }
                }
            }
        }

        // Text.
        ScrollView {
            visible: state.kind === "textEdit"
            Layout.fillWidth: true
            Layout.preferredHeight: 4 * 22 + 16
            TextArea {
                id: textArea
                wrapMode: TextArea.Wrap
                placeholderText: "Proposal text"
                Accessible.name: "Proposal text"
                onTextChanged: {
                    if (state.maxChars > 0 && text.length > state.maxChars) {
                        text = text.substring(0, state.maxChars)
                        cursorPosition = text.length
                    }
                }
            }
        }
        Text {
            visible: state.kind === "textEdit" && state.maxChars > 0
            Layout.alignment: Qt.AlignRight
            text: textArea.text.length + "/" + state.maxChars
            font.pixelSize: 11
            color: "#777777"
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                label: "Cancel"
                variant: "text"
                callback: function() { sheet.close() }
            }
            AppButton {
                label: "Confirm with changes"
                callback: sheet.result.length > 0 ? function() {
                    const r = sheet.result
                    sheet.confirmed(r)
                    sheet.close()
                } : null
            }
        }
    }
}
