pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.chat

// Under a reply written with learned procedures: which ones were used, a
// sheet with their text and score, and thumbs that score them all once.
Item {
    id: chip
    property string agentId: ""
    property var skillIds: []
    // The sheet, made the first time it opens (null until then).
    property BottomSheet sheet: null
    function openSheet() {
        if (!sheet) sheet = sheetComponent.createObject(chip)
        sheet.open()
    }

    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    SkillUsedChipModel {
        id: chipModel
        agentId: chip.agentId
        skillIds: chip.skillIds
    }

    Rectangle {
        id: frame
        readonly property bool scored: chipModel.state === "scored"
        implicitWidth: Math.min(row.implicitWidth + 16, chip.width > 0 ? chip.width : 10000)
        implicitHeight: row.implicitHeight + 8
        width: implicitWidth
        radius: height / 2
        border.width: 1
        border.color: "#D8D6E2"
        color: scored ? "#E7F5EE" : "#F7F6FA"

        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            width: frame.width - 16
            spacing: 6

            Text {
                text: frame.scored ? "✓" : "✦"
                font.pixelSize: 12
                color: "#5E5C6E"
                Accessible.ignored: true
            }
            Text {
                id: label
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                text: frame.scored ? "Thanks — scored." : chipModel.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                font.italic: frame.scored
                font.underline: !frame.scored && chipModel.tappable
                color: "#5E5C6E"
                Accessible.role: chipModel.tappable ? Accessible.Button : Accessible.StaticText
                Accessible.name: text
                Accessible.onPressAction: if (chipModel.tappable) chip.openSheet()
                MouseArea {
                    anchors.fill: parent
                    enabled: chipModel.tappable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: chip.openSheet()
                }
            }
            AppButton {
                visible: !frame.scored
                enabled: chipModel.state === "idle"
                opacity: enabled ? 1 : 0.4
                variant: "icon"
                label: "▲"
                tint: Theme.ink
                callback: function() { chipModel.score(1, false) }
                Accessible.name: "Helpful — score this procedure up"
                ToolTip.visible: hovered
                ToolTip.text: "Helpful — score this procedure up"
            }
            AppButton {
                visible: !frame.scored
                enabled: chipModel.state === "idle"
                opacity: enabled ? 1 : 0.4
                variant: "icon"
                label: "▼"
                tint: Theme.ink
                callback: function() { chipModel.score(-1, true) }
                Accessible.name: "Wrong — record a correction"
                ToolTip.visible: hovered
                ToolTip.text: "Wrong — record a correction"
            }
        }
    }

    Component {
        id: sheetComponent
        BottomSheet {
            id: sheet
            // What the sheet opened with: the list reloaded by a scoring meanwhile
            // does not change it.
            property var shown: []
            // A share of the window: half and a bit at first, a grab bar resizes it.
            draggable: true
            initialFraction: 0.55
            minFraction: 0.3
            maxFraction: 0.9
            title: shown.length === 1 ? "Past procedure used" : "Past procedures used"
            onAboutToShow: shown = chipModel.procedures
            onClosed: shown = []

            Text {
                Layout.fillWidth: true
                text: sheet.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "Auto-generated from a previous successful turn with this agent. The score climbs when you give a thumbs-up; thumbs-down records a correction."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "#7A7A8A"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: sheet.shown
                ColumnLayout {
                    id: entry
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        textFormat: Text.PlainText
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        color: Theme.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Rectangle {
                        implicitWidth: pill.implicitWidth + 16
                        implicitHeight: pill.implicitHeight + 6
                        radius: height / 2
                        border.width: 1
                        border.color: "#D8D6E2"
                        color: "transparent"
                        Text {
                            id: pill
                            anchors.centerIn: parent
                            text: entry.modelData.scoreText
                            font.pixelSize: 11
                            color: "#5E5C6E"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: body.implicitHeight + 16
                        radius: 8
                        color: "#F3F2F7"
                        Text {
                            id: body
                            x: 8
                            y: 8
                            width: parent.width - 16
                            text: entry.modelData.contentMd
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: "monospace"
                            font.pixelSize: 11
                            color: Theme.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
