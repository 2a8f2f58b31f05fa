pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.settings

// The modifier-click shortcuts: for each, the modifier to hold while
// clicking (or "None" to turn it off), and a reset of every choice.
Rectangle {
    id: screen
    readonly property alias model: vm
    // The chrome's menu button sits over the top-left corner of a page on a
    // window without the rail; a page beside the rail on a window just over
    // 1100 px keeps that room as well.
    readonly property bool menuShown: App.widthClass(width) < 2
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Shortcuts"

    ShortcutsScreenModel { id: vm }

    Rectangle {
        id: appBar
        width: parent.width
        height: 64
        z: 1
        color: Theme.topBarBackground
        ButtonBase {
            id: backButton
            x: screen.menuShown ? 60 : 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            Accessible.onPressAction: App.smartBack("/home")
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            onClicked: App.smartBack("/home")
            contentItem: Item {
                SettingsIcon { anchors.centerIn: parent; name: "back"; size: 22; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Shortcuts"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: scroller
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(760, scroller.width - 32)
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: "Pick the modifier key you want held while clicking to trigger each shortcut. Choose \"None\" to disable a shortcut entirely."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: "#868E96"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // One card per shortcut. A choice changes its row only, so the
            // cards stay and the focus stays on the segment.
            Repeater {
                model: vm.rows
                delegate: SettingsCard {
                    id: shortcutRow
                    required property var model
                    Layout.fillWidth: true
                    padding: 16
                    Accessible.role: Accessible.Grouping
                    Accessible.name: shortcutRow.model.label
                    Text {
                        Layout.fillWidth: true
                        text: shortcutRow.model.label
                        font: Theme.textFont("titleSmall")
                        color: Theme.textColors.titleSmall
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: shortcutRow.model.description
                        wrapMode: Text.WordWrap
                        font: Theme.textFont("bodySmall")
                        color: "#868E96"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    // Four segments, exactly one chosen: the modifier in force.
                    Row {
                        Layout.topMargin: 12
                        Accessible.role: Accessible.List
                        Accessible.name: shortcutRow.model.label + " modifier"
                        Repeater {
                            model: vm.modifierLabels
                            delegate: T.AbstractButton {
                                id: segment
                                required property string modelData
                                required property int index
                                readonly property bool chosen: shortcutRow.model.modifier === index
                                implicitWidth: Math.max(72, implicitContentWidth + 28)
                                implicitHeight: 36
                                checkable: false
                                hoverEnabled: true
                                focusPolicy: Qt.StrongFocus
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: shortcutRow.model.label + ": " + modelData
                                Accessible.checkable: true
                                Accessible.checked: chosen
                                Accessible.onPressAction: segment.clicked()
                                onClicked: vm.choose(shortcutRow.model.id, index)
                                contentItem: Text {
                                    text: segment.modelData
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    font: Theme.textFont("labelLarge")
                                    color: segment.chosen ? (Theme.dark ? "#FFFFFF" : "#3B2FB8") : Theme.onSurface
                                    Accessible.ignored: true
                                }
                                background: Rectangle {
                                    color: segment.chosen ? Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, Theme.dark ? 0.45 : 0.18)
                                                          : (segment.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent")
                                    border.width: 1
                                    border.color: segment.visualFocus ? "#6C5CE7" : "#868E96"
                                    radius: 0
                                }
                            }
                        }
                    }
                }
            }
            SettingsCard {
                Layout.fillWidth: true
                Layout.topMargin: 12
                SettingsRow {
                    Layout.fillWidth: true
                    iconName: "refresh"
                    title: "Reset all shortcuts to defaults"
                    subtitle: "Clear every override and revert each shortcut to its catalogue default."
                    onClicked: resetDialog.open()
                }
            }
        }
    }

    // Asks before every shortcut goes back to its default. A tap outside
    // counts as "Cancel".
    Popup {
        id: resetDialog
        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(400, (parent ? parent.width : 400) - 32)
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 14
            Accessible.role: Accessible.Dialog
            Accessible.name: "Reset all shortcuts?"
            Text {
                text: "Reset all shortcuts?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "Every shortcut returns to its default modifier. This cannot be undone."
                wrapMode: Text.WordWrap
                font: Theme.textFont("bodyMedium")
                color: Theme.textColors.bodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                SettingsButton {
                    label: "Cancel"
                    onClicked: resetDialog.close()
                }
                SettingsButton {
                    label: "Reset"
                    filled: true
                    onClicked: {
                        resetDialog.close()
                        vm.resetAll()
                    }
                }
            }
        }
    }
}
