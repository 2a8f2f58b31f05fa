pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.agent_personas

// Creates or edits a custom persona, by hand or drafted by the persona
// designer from a free description. Only its buttons close it.
Popup {
    id: dialog
    readonly property alias model: vm
    readonly property color errorColor: "#E03131"
    // The stored persona's id after a save ("" after cancel).
    signal finished(string personaId)

    // The generation panel: open for a new persona, closed for an edit.
    property bool assistOpen: true

    function showNew() { vm.openNew(); assistOpen = true; open() }
    function showEdit(personaId) { vm.openEdit(personaId); assistOpen = false; open() }
    function dismiss() { vm.close(); close(); finished("") }

    modal: true
    closePolicy: Popup.NoAutoClose
    parent: T.Overlay.overlay
    width: Math.min(600, (parent ? parent.width : 600) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 800) * 0.9)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    background: Rectangle { radius: 16; color: Theme.cardColor }

    PersonaBuilderViewModel {
        id: vm
        onSaved: function(personaId) {
            if (!dialog.opened) return
            vm.close()
            dialog.close()
            dialog.finished(personaId)
        }
    }

    // A form entry's bold label and muted help line.
    component Label2: ColumnLayout {
        id: label2
        property string title: ""
        property string help: ""
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 2
        Text {
            text: label2.title
            font.bold: true
            color: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: label2.help
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: "#868E96"
        }
    }

    component Field: TextField {
        id: field
        property string label: ""
        Layout.fillWidth: true
        placeholderText: label
        Accessible.role: Accessible.EditableText
        Accessible.name: field.label
    }

    ColumnLayout {
        anchors.fill: parent
        implicitHeight: title.implicitHeight + body.contentHeight + footer.implicitHeight + 60
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        Text {
            id: title
            Layout.fillWidth: true
            Layout.margins: 20
            text: vm.editing ? "Edit persona" : "Create custom persona"
            font: Theme.textFont("titleLarge")
            color: Theme.textColors.titleLarge
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Flickable {
            id: body
            objectName: "personaBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            contentHeight: form.implicitHeight + 8
            clip: true
            ColumnLayout {
                id: form
                objectName: "personaForm"
                x: 20
                width: body.width - 40
                spacing: 10

                // The designer fills the form from a free description. Without a
                // provider key it is still offered, with a warning: the attempt
                // then reports that a key is needed.
                Rectangle {
                    objectName: "personaAssist"
                    Layout.fillWidth: true
                    radius: 12
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.08)
                    implicitHeight: assist.implicitHeight + 24
                    ColumnLayout {
                        id: assist
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        RowLayout {
                            objectName: "personaAssistToggle"
                            Layout.fillWidth: true
                            spacing: 8
                            Accessible.role: Accessible.Button
                            Accessible.name: "Generate from a description"
                            Accessible.description: dialog.assistOpen ? "expanded" : "collapsed"
                            Accessible.onPressAction: dialog.assistOpen = !dialog.assistOpen
                            TapHandler { onTapped: dialog.assistOpen = !dialog.assistOpen }
                            SolvaneIcon { name: "sparkle"; size: 18; color: "#6C5CE7"; Accessible.ignored: true }
                            Text {
                                Layout.fillWidth: true
                                text: "Generate from a description"
                                font.bold: true
                                font.pixelSize: 14
                                color: Theme.onSurface
                            }
                            Text {
                                text: dialog.assistOpen ? "\u25B4" : "\u25BE"
                                font.pixelSize: 16
                                color: "#868E96"
                            }
                        }
                        Text {
                            visible: dialog.assistOpen
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: "Describe the persona you want in plain English. The AI will fill in the form below — you can edit anything before saving."
                            font.pixelSize: 12
                            color: Theme.onSurface
                            opacity: 0.8
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            visible: dialog.assistOpen && !vm.hasRealLlm
                            objectName: "personaNoKey"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: "No LLM API key configured. Generation will fail — paste a key in Settings \u2192 AI Provider first."
                            font.pixelSize: 12
                            color: "#E17055"
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                        TextArea {
                            id: assistField
                            objectName: "personaDescription"
                            visible: dialog.assistOpen
                            Layout.fillWidth: true
                            Layout.preferredHeight: 64
                            wrapMode: TextEdit.Wrap
                            enabled: !vm.busy
                            text: vm.description
                            placeholderText: "e.g. A chill surf coach who pushes hard on technique but celebrates wins big."
                            color: Theme.onSurface
                            placeholderTextColor: Theme.dark ? Theme.textOnDarkMuted : Theme.textMuted
                            onTextChanged: if (text !== vm.description) vm.description = text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: "Persona description for the AI"
                            background: Rectangle {
                                radius: 8
                                color: Theme.inputFill
                                border.color: assistField.activeFocus ? Theme.inputFocusedBorder : Theme.cardBorderColor
                            }
                        }
                        Text {
                            objectName: "personaError"
                            visible: dialog.assistOpen && vm.error !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: vm.error
                            color: dialog.errorColor
                            font.pixelSize: 12
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                        RowLayout {
                            visible: dialog.assistOpen
                            Layout.alignment: Qt.AlignRight
                            spacing: 8
                            BusyIndicator {
                                visible: vm.busy
                                running: vm.busy
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                Accessible.name: "Generating"
                            }
                            AppButton {
                                objectName: "personaGenerate"
                                label: vm.busy ? "Generating\u2026" : "Generate"
                                callback: vm.busy ? null : function() { vm.generate() }
                            }
                        }
                    }
                }

                Label2 { title: "Title"; help: "A short name shown in the picker — e.g. \"The Surf Coach\", \"Captain Patience\"." }
                Field {
                    objectName: "personaName"
                    label: "Title"
                    text: vm.name
                    onTextChanged: if (text !== vm.name) vm.name = text
                }
                Label2 { title: "One-line description"; help: "A teaser shown on the picker card before the user taps in. Sets expectations." }
                Field {
                    objectName: "personaShortDescription"
                    label: "One-line description"
                    placeholderText: "e.g. Easygoing surf coach. Pushes hard when it counts."
                    text: vm.shortDescription
                    onTextChanged: if (text !== vm.shortDescription) vm.shortDescription = text
                }
                Label2 {
                    title: "Voice guidance"
                    help: "Multi-paragraph instructions that go into the system prompt. Write in second person (\"You speak in short sentences\"). Keep it under ~300 words. Always include a line that says voice subordinates to task — so the persona never overrides usefulness."
                }
                TextArea {
                    objectName: "personaVoice"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 140
                    wrapMode: TextEdit.Wrap
                    text: vm.voiceGuidance
                    placeholderText: "You are a surf coach. You speak slowly, confidently\u2026"
                    onTextChanged: if (text !== vm.voiceGuidance) vm.voiceGuidance = text
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Voice guidance"
                    background: Rectangle { radius: 8; color: "white"; border.color: Theme.line }
                }
                Label2 {
                    title: "Example messages"
                    help: "3 to 4 short sample replies in this persona's voice. Shown as a preview in the picker so the user can hear the persona before picking."
                }
                Repeater {
                    model: 4
                    delegate: Field {
                        required property int index
                        objectName: "personaExample" + (index + 1)
                        label: "Sample reply " + (index + 1)
                        text: vm.examples[index]
                        onTextChanged: if (text !== vm.examples[index]) vm.setExample(index, text)
                    }
                }
                Label2 { title: "Tags"; help: "Comma-separated keywords for filtering (e.g. casual, warm, no-frills)." }
                Field {
                    objectName: "personaTags"
                    label: "Tags"
                    placeholderText: "casual, warm, surf-culture"
                    text: vm.tags
                    onTextChanged: if (text !== vm.tags) vm.tags = text
                }
                Label2 { title: "Gender"; help: "Suggested voice gender. Surfaces in the picker so users know what the persona sounds like." }
                RowLayout {
                    objectName: "personaGender"
                    spacing: 4
                    Repeater {
                        model: [["Any", "unspecified"], ["Female", "female"], ["Male", "male"], ["Neutral", "neutral"]]
                        delegate: Button {
                            id: segment
                            required property var modelData
                            text: modelData[0]
                            checkable: true
                            checked: vm.gender === modelData[1]
                            onClicked: vm.gender = modelData[1]
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: text
                            Accessible.checkable: true
                            Accessible.checked: checked
                            background: Rectangle {
                                radius: 8
                                color: segment.checked ? Qt.rgba(0.424, 0.361, 0.906, 0.14) : "transparent"
                                border.color: segment.checked ? "#6C5CE7" : Theme.line
                            }
                        }
                    }
                }
                Label2 {
                    title: "Voice"
                    help: "Pick a specific voice on this device. Voices that are not installed on other devices fall back to the platform default."
                }
                Text {
                    objectName: "personaVoiceList"
                    text: "No TTS voices available on this device."
                    color: "#868E96"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label2 {
                    title: "Pitch (" + vm.pitch.toFixed(2) + ")"
                    help: "1.0 = default. Lower for deeper / more imposing; higher for lighter / more playful."
                }
                Slider {
                    Layout.fillWidth: true
                    from: 0.5; to: 2.0; stepSize: 0.05
                    snapMode: Slider.SnapAlways
                    value: vm.pitch
                    onMoved: vm.pitch = value
                    Accessible.role: Accessible.Slider
                    Accessible.name: "Pitch"
                }
                Label2 {
                    title: "Speech rate (" + vm.rate.toFixed(2) + ")"
                    help: "0.5 = default. Lower for slower (Therapist, Sage); higher for faster (Coach, Comedian)."
                }
                Slider {
                    Layout.fillWidth: true
                    from: 0.1; to: 1.0; stepSize: 0.05
                    snapMode: Slider.SnapAlways
                    value: vm.rate
                    onMoved: vm.rate = value
                    Accessible.role: Accessible.Slider
                    Accessible.name: "Speech rate"
                }
            }
        }

        RowLayout {
            id: footer
            Layout.fillWidth: true
            Layout.margins: 20
            Text {
                objectName: "personaSaveHint"
                Layout.fillWidth: true
                text: vm.canSave ? "" : "Fill in title, voice guidance, and at least one example to save."
                color: dialog.errorColor
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                objectName: "personaCancel"
                label: "Cancel"
                variant: "text"
                callback: vm.saving ? null : function() { dialog.dismiss() }
            }
            AppButton {
                objectName: "personaSave"
                label: vm.editing ? "Save changes" : "Create persona"
                callback: vm.canSave && !vm.saving ? function() { vm.save() } : null
            }
        }
    }
}
