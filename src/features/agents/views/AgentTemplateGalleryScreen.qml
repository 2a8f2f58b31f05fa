pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.agents

// The templates the workspace shares: one card per template, newest
// published first, each with a button that adds it to the roster.
Page {
    id: screen
    objectName: "templateGallery"
    property var model: AgentTemplateGalleryModel {}
    readonly property color accent: "#6C5CE7"
    readonly property color grey: "#868E96"
    background: Rectangle { color: Theme.pageBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: "Agent templates"

    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8 + App.menuButtonInset
            spacing: 8
            AppButton {
                objectName: "galleryBack"
                label: "\u2190"
                variant: "icon"
                glyphSize: 20
                tint: Theme.ink
                callback: function() { App.smartBack("/home") }
                Accessible.name: "Back"
            }
            Text {
                Layout.fillWidth: true
                text: "Agent templates"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: screen.model.loading && screen.model.templates.count === 0
        visible: running
        Accessible.name: "Loading templates"
    }

    Text {
        objectName: "galleryError"
        anchors.centerIn: parent
        visible: screen.model.error !== ""
        text: "Error: " + screen.model.error
        color: Theme.onSurface
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        objectName: "galleryEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !screen.model.loading && screen.model.error === "" && screen.model.templates.count === 0
        spacing: 12
        SolvaneIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "spark"
            size: 64
            color: screen.grey
            Accessible.ignored: true
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "No templates yet"
            font: Theme.textFont("titleMedium")
            color: Theme.textColors.titleMedium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Admins can publish an existing agent as a template from the agent detail screen."
            color: screen.grey
        }
    }

    ListView {
        id: list
        objectName: "galleryList"
        anchors.fill: parent
        visible: screen.model.templates.count > 0
        topMargin: 16; bottomMargin: 16
        spacing: 8
        clip: true
        model: screen.model.templates
        delegate: Rectangle {
            id: card
            required property var model
            objectName: "template_" + card.model.id
            x: 16
            width: list.width - 32
            implicitHeight: body.implicitHeight + 32
            radius: 14
            color: Theme.cardColor
            border.color: Theme.cardBorderColor
            Accessible.role: Accessible.Grouping
            Accessible.name: card.model.name

            ColumnLayout {
                id: body
                anchors.fill: parent
                anchors.margins: 16
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle {
                        width: 48; height: 48; radius: 12
                        color: Qt.rgba(0.424, 0.361, 0.906, 0.12)
                        SolvaneIcon {
                            anchors.centerIn: parent
                            size: 24
                            color: screen.accent
                            name: {
                                const known = { supervisor_account: "users", science: "search",
                                                support_agent: "chat", trending_up: "bolt", edit_note: "file" }
                                return known[card.model.iconName] || "spark"
                            }
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Text {
                            text: card.model.name
                            font: Theme.textFont("titleSmall")
                            color: Theme.textColors.titleSmall
                        }
                        Text {
                            text: card.model.role
                            font: Theme.textFont("bodySmall")
                            color: screen.grey
                        }
                    }
                    Item { Layout.fillWidth: true }
                    ColumnLayout {
                        spacing: 0
                        Text {
                            objectName: "installs_" + card.model.id
                            Layout.alignment: Qt.AlignRight
                            text: card.model.installs
                            font: Theme.textFont("titleMedium")
                            color: Theme.textColors.titleMedium
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text + " installs"
                        }
                        Text {
                            Layout.alignment: Qt.AlignRight
                            text: "installs"
                            font.pixelSize: 11
                            color: screen.grey
                        }
                    }
                }
                Text {
                    objectName: "description_" + card.model.id
                    visible: card.model.description !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: card.model.description
                    font: Theme.textFont("bodyMedium")
                    color: Theme.textColors.bodyMedium
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: card.model.chips
                        delegate: Rectangle {
                            id: chip
                            required property string modelData
                            radius: 8
                            color: "#F1F3F5"
                            implicitWidth: chipText.implicitWidth + 12
                            implicitHeight: chipText.implicitHeight + 6
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.modelData
                                font.pixelSize: 11
                                color: "#495057"
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: card.model.author
                        font.pixelSize: 12
                        color: screen.grey
                    }
                    AppButton {
                        objectName: "add_" + card.model.id
                        label: "+  Add to Corvanell"
                        callback: function() { screen.model.add(card.model.id) }
                        Accessible.name: "Add " + card.model.name + " to Corvanell"
                    }
                }
            }
        }
    }
}
