pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "SkillIconName.js" as Icons
import Corvanell.shared.qml
import Corvanell.features.skills

// "/skills": the user's own step-based skills (the way into the builder)
// and the catalogue of ready-made skills, searchable and filtered by
// category; a catalogue skill's sheet installs it on an agent.
Page {
    id: screen
    objectName: "skillsScreen"
    property var model: SkillMarketplaceModel {}
    readonly property color accent: "#6C5CE7"
    readonly property color grey: "#868E96"
    background: Rectangle { color: Theme.pageBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: "Skills"

    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8 + App.menuButtonInset
            spacing: 8
            AppButton {
                objectName: "skillsBack"
                label: "\u2190"
                variant: "icon"
                glyphSize: 20
                tint: Theme.ink
                callback: function() { App.smartBack("/home") }
                Accessible.name: "Back"
            }
            Text {
                Layout.fillWidth: true
                text: "Skills"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    Flickable {
        id: list
        objectName: "catalogList"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: list.width
            spacing: 10
            Item { implicitHeight: 4 }
            TextField {
                id: searchField
                objectName: "skillSearch"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                placeholderText: "Search skills…"
                leftPadding: 36
                text: screen.model.search
                onTextEdited: screen.model.search = text
                Accessible.role: Accessible.EditableText
                Accessible.name: "Search skills…"
                SolvaneIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 18
                    color: screen.grey
                    Accessible.ignored: true
                }
            }
            Flickable {
                Layout.fillWidth: true
                implicitHeight: chips.implicitHeight
                contentWidth: chips.implicitWidth + 32
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: chips
                    x: 16
                    spacing: 8
                    Repeater {
                        model: [""].concat(screen.model.categories)
                        delegate: Button {
                            id: chip
                            required property string modelData
                            readonly property bool selected: screen.model.category === chip.modelData
                            objectName: "categoryChip_" + (chip.modelData === "" ? "All" : chip.modelData)
                            text: chip.modelData === "" ? "All" : chip.modelData
                            checkable: false
                            onClicked: screen.model.chooseCategory(chip.modelData)
                            background: Rectangle {
                                radius: 16
                                color: chip.selected ? Qt.rgba(0.424, 0.361, 0.906, 0.15) : "transparent"
                                border.color: chip.selected ? screen.accent : Theme.cardBorderColor
                            }
                            contentItem: Text {
                                text: chip.text
                                color: chip.selected ? screen.accent : Theme.onSurface
                                font.pixelSize: 13
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            Accessible.role: Accessible.Button
                            Accessible.name: chip.text
                            Accessible.checkable: true
                            Accessible.checked: chip.selected
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 6
                Text {
                    Layout.fillWidth: true
                    text: "My skills"
                    font: Theme.textFont("titleMedium")
                    color: Theme.textColors.titleMedium
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                AppButton {
                    objectName: "buildYourOwn"
                    label: "+  Build your own"
                    variant: "text"
                    callback: function() { screen.model.buildYourOwn() }
                    Accessible.name: "Build your own"
                }
            }
            Rectangle {
                objectName: "noCustomSkills"
                visible: screen.model.customSkills.count === 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: emptyText.implicitHeight + 32
                radius: 14
                color: Theme.cardColor
                border.color: Theme.cardBorderColor
                Text {
                    id: emptyText
                    anchors.fill: parent
                    anchors.margins: 16
                    wrapMode: Text.WordWrap
                    text: "You haven't built any custom skills yet. Tap \"Build your own\" to start with a trigger, add conditions and actions, and wire up an output."
                    color: screen.grey
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Repeater {
                model: screen.model.customSkills
                delegate: ItemDelegate {
                    id: customCard
                    required property var model
                    objectName: "customSkill_" + customCard.model.id
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    onClicked: screen.model.openCustomSkill(customCard.model.id)
                    background: Rectangle { radius: 14; color: Theme.cardColor; border.color: Theme.cardBorderColor }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            width: 40; height: 40; radius: 20
                            color: Qt.rgba(0.424, 0.361, 0.906, 0.12)
                            SolvaneIcon { anchors.centerIn: parent; name: "settings"; size: 20; color: screen.accent; Accessible.ignored: true }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { Layout.fillWidth: true; elide: Text.ElideRight; text: customCard.model.name; font: Theme.textFont("titleSmall"); color: Theme.textColors.titleSmall }
                            Text {
                                Layout.fillWidth: true
                                text: customCard.model.subtitle
                                elide: Text.ElideRight
                                font: Theme.textFont("bodySmall")
                                color: screen.grey
                            }
                        }
                        Text { text: "\u203A"; font.pixelSize: 22; color: screen.grey }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: customCard.model.name
                    Accessible.description: customCard.model.subtitle
                }
            }
            Text {
                objectName: "noCatalogMatch"
                visible: screen.model.catalog.count === 0
                Layout.fillWidth: true
                Layout.topMargin: 24
                horizontalAlignment: Text.AlignHCenter
                text: "No skills match your search."
                color: screen.grey
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        
            Repeater {
                model: screen.model.catalog
                delegate: ColumnLayout {
                    id: row
                    required property var model
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        visible: row.model.sectionStart
                        Layout.leftMargin: 16
                        Layout.topMargin: 8
                        text: row.model.category
                        font: Theme.textFont("titleSmall")
                        color: Theme.textColors.titleSmall
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                ItemDelegate {
                    id: card
                    readonly property var model: row.model
                    objectName: "catalogSkill_" + card.model.id
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    onClicked: detail.show(card.model.id)
                    background: Rectangle { radius: 14; color: Theme.cardColor; border.color: Theme.cardBorderColor }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            width: 44; height: 44; radius: 12
                            color: Qt.rgba(0.424, 0.361, 0.906, 0.12)
                            SolvaneIcon {
                                anchors.centerIn: parent
                                name: Icons.forCatalog(card.model.iconName)
                                size: 22
                                color: screen.accent
                                Accessible.ignored: true
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { Layout.fillWidth: true; elide: Text.ElideRight; text: card.model.name; font: Theme.textFont("titleSmall"); color: Theme.textColors.titleSmall }
                            Text {
                                Layout.fillWidth: true
                                text: card.model.description
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font: Theme.textFont("bodySmall")
                                color: screen.grey
                            }
                        }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: card.model.name
                    Accessible.description: card.model.description
                }
                }
            }
        }
    }

    SkillDetailSheet {
        id: detail
        objectName: "skillDetailSheet"
        model: screen.model
    }
}
