import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.chat
import Corvanell.features.voice

// The composer: pending attachments, the voice entry, More, Attach, the
// message field and Send. Files dropped on it, pasted images and picked
// files become attachments.
Rectangle {
    id: bar
    property var chat: null           // the chat screen's model
    property bool disabled: false     // while the keys load
    property string loadingHint: ""
    property alias text: field.text
    property alias field: field
    property bool dragging: false
    signal send()
    signal more()
    // Words heard by the voice bar, or after the wake phrase, to send as a message.
    signal voiceTranscript(string text)

    implicitHeight: column.implicitHeight + 16
    color: Theme.pageBackground

    Rectangle {
        width: parent.width
        height: bar.dragging ? 2 : 1
        color: bar.dragging ? Theme.violet : "#E3E1EA"
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list", "image/png", "image/jpeg", "image/webp", "image/gif"]
        onEntered: function(drag) {
            bar.dragging = true
            drag.accept(Qt.CopyAction)
        }
        onExited: bar.dragging = false
        onDropped: function(drop) {
            bar.dragging = false
            if (bar.chat) bar.chat.addDropped(drop.urls, drop.formats.indexOf("image/png") >= 0
                                              ? drop.getDataAsArrayBuffer("image/png") : null,
                                              drop.formats.indexOf("image/jpeg") >= 0
                                              ? drop.getDataAsArrayBuffer("image/jpeg") : null)
            drop.accept(Qt.CopyAction)
        }
    }

    // A pasted web address: fetch the page and attach its text? (The dialog
    // is made the first time one is offered.)
    Connections {
        target: field
        function onTextChanged() { if (bar.chat) bar.chat.composerTextChanged(field.text) }
    }
    Connections {
        target: bar.chat
        function onLinkOffered(url) {
            bar.linkDialog = bar.made(bar.linkDialog, linkDialogComponent)
            bar.linkDialog.url = url
            bar.linkDialog.open()
        }
    }
    // qmllint disable unqualified
    Component {
        id: linkDialogComponent
        Dialog {
            id: linkDialog
            objectName: "linkDialog"
            property string url: ""
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(420, (parent ? parent.width : 420) - 32)
            modal: true
            title: "Fetch this link?"
            contentItem: Text {
                // The dialog's name for screen readers (a popup has no Accessible of its own).
                Accessible.role: Accessible.Dialog
                Accessible.name: linkDialog.title
                Accessible.description: text
                text: "Attach the contents of " + linkDialog.url + " so the agent can read the page."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.ink
            }
            footer: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                AppButton {
                    label: "Skip"
                    variant: "text"
                    callback: function() { linkDialog.reject() }
                    Accessible.name: "Skip"
                }
                AppButton {
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 12
                    label: "Fetch"
                    callback: function() { linkDialog.accept() }
                    Accessible.name: "Fetch"
                }
            }
            onAccepted: if (bar.chat) bar.chat.fetchLink(linkDialog.url)
        }
    }

    // The pickers, made the first time one is asked for.
    Component {
        id: photoPickerComponent
        FileDialog {
            id: photoPicker
            title: "Photo from library"
            fileMode: FileDialog.OpenFiles
            nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif)"]
            onAccepted: if (bar.chat) bar.chat.addFiles(selectedFiles)
        }
    }
    Component {
        id: filePickerComponent
        FileDialog {
            id: filePicker
            title: "Pick file (PDF, doc, …)"
            fileMode: FileDialog.OpenFiles
            onAccepted: if (bar.chat) bar.chat.addFiles(selectedFiles)
        }
    }
    // qmllint enable unqualified
    // Made the first time each is needed (null until then); owned by the bar.
    property Dialog linkDialog: null
    property var photoPicker: null
    property var filePicker: null
    property Menu attachMenu: null
    function made(current, component, owner) {
        return current ? current : component.createObject(owner || bar)
    }

    ColumnLayout {
        id: column
        x: 12
        y: 8
        width: bar.width - 24
        spacing: 6

        Rectangle {
            visible: bar.dragging
            Layout.fillWidth: true
            implicitHeight: 40
            radius: 10
            color: Qt.rgba(Theme.violet.r, Theme.violet.g, Theme.violet.b, 0.08)
            Text {
                anchors.centerIn: parent
                text: "⤒ Drop to attach"
                color: Theme.violet
                font.pixelSize: 13
            }
        }

        // Made only while attachments wait to be sent.
        // qmllint disable unqualified
        Loader {
            active: bar.chat !== null && bar.chat.pendingAttachments.count > 0
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            sourceComponent: ListView {
                id: strip
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: bar.chat ? bar.chat.pendingAttachments : null
                delegate: Rectangle {
                    id: chip
                    required property var model
                    width: 200
                    height: 56
                    radius: 8
                    border.color: "#D9D6E3"
                    color: "transparent"
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 6
                        Rectangle {
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 6
                            color: "#EFEDF5"
                            clip: true
                            Image {
                                anchors.fill: parent
                                visible: !!chip.model.image
                                source: chip.model.image || ""
                                fillMode: Image.PreserveAspectCrop
                                sourceSize.width: 40
                                sourceSize.height: 40
                            }
                            Text {
                                anchors.centerIn: parent
                                visible: !chip.model.image
                                text: chip.model.kind === "pdf" ? "PDF" : "DOC"
                                font.pixelSize: 10
                                color: "#6B6B7B"
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                Layout.fillWidth: true
                                text: chip.model.displayName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                            }
                            Text {
                                text: ChatFormat.attachmentMeta(chip.model.kind, chip.model.sizeBytes,
                                                                chip.model.pageCount)
                                font.pixelSize: 11
                                color: "#777777"
                            }
                        }
                        AppButton {
                            label: "✕"
                            variant: "icon"
                            tint: Theme.ink
                            callback: function() { bar.chat.removeAttachment(chip.model.id) }
                            Accessible.name: "Remove " + chip.model.displayName
                            ToolTip.visible: hovered
                            ToolTip.text: "Remove"
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            AppButton {
                label: "⊕"
                variant: "icon"
                glyphSize: 20
                tint: Theme.ink
                callback: bar.disabled ? null : function() { bar.more() }
                Accessible.name: "More"
                ToolTip.visible: hovered
                ToolTip.text: "More"
            }
            AppButton {
                id: attachButton
                implicitWidth: 40
                implicitHeight: 40
                variant: "icon"
                iconName: "file"
                tint: Theme.ink
                callback: bar.disabled ? null : function() {
                    bar.attachMenu = bar.made(bar.attachMenu, attachMenuComponent, attachButton)
                    bar.attachMenu.open()
                }
                Accessible.name: "Attach"
                ToolTip.visible: hovered
                ToolTip.text: "Attach"
                // Made the first time it opens, under the button.
                // qmllint disable unqualified
                Component {
                    id: attachMenuComponent
                    Menu {
                        id: attachMenu
                        y: -height
                        MenuItem {
                            text: "Photo from library"
                            Accessible.name: text
                            onTriggered: {
                            bar.photoPicker = bar.made(bar.photoPicker, photoPickerComponent)
                            bar.photoPicker.open()
                        }
                        }
                        MenuItem {
                            text: "Take photo"
                            enabled: false
                            Accessible.name: text
                            Accessible.description: "No camera is available to the app yet."
                            ToolTip.visible: hovered
                            ToolTip.text: "No camera is available to the app yet."
                        }
                        MenuItem {
                            text: "Pick file (PDF, doc, …)"
                            Accessible.name: text
                            onTriggered: {
                            bar.filePicker = bar.made(bar.filePicker, filePickerComponent)
                            bar.filePicker.open()
                        }
                        }
                        MenuItem {
                            text: "Paste from clipboard"
                            Accessible.name: text
                            onTriggered: if (bar.chat) bar.chat.pasteImage()
                        }
                    }
                }
            }
            // qmllint enable unqualified
            VoiceBar {
                id: voice
                lineWidth: Math.max(80, bar.width / 4)
                onTranscript: function(text) { bar.voiceTranscript(text) }
            }
            ComposerField {
                id: field
                objectName: "composerField"
                Layout.fillWidth: true
                enabled: !bar.disabled
                focus: true
                placeholderText: bar.disabled ? (bar.loadingHint.length > 0 ? bar.loadingHint : "Please wait…")
                                              : "Type a message..."
                Accessible.name: "Type a message..."
                Accessible.description: placeholderText
                onAccepted: bar.send()
                // An image on the clipboard is attached instead of pasted as text.
                Keys.onPressed: function(event) {
                    if (event.matches(StandardKey.Paste) && bar.chat && bar.chat.pasteImage())
                        event.accepted = true
                }
            }
            SendButton {
                id: sendButton
                objectName: "sendButton"
                enabled: !bar.disabled
                ToolTip.visible: hovered
                ToolTip.text: "Send"
                onClicked: bar.send()
            }
        }
    }
}
