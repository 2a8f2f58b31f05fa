pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.home

// Which dashboard widgets show and in which order: a switch per widget, a
// drag handle to move it, and "Reset" to the recommended layout. Every
// change is stored at once; a tap outside closes the sheet. The sheet opens
// at 70% of the window's height and its grab bar resizes it (40-95%).
BottomSheet {
    id: sheet
    objectName: "customiseSheet"
    property HomeScreenModel model: null
    readonly property alias resetDialog: confirm
    title: "Customise dashboard"
    maxWidth: 720
    draggable: true
    initialFraction: 0.7
    minFraction: 0.4
    maxFraction: 0.95

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "Customise dashboard"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: DashboardPalette.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        AppButton {
            id: resetButton
            variant: "text"
            tint: Theme.violet
            label: "Reset"
            topPadding: 4
            bottomPadding: 4
            callback: function() { confirm.open() }
            contentItem: Row {
                spacing: 6
                DashboardIcon { anchors.verticalCenter: parent.verticalCenter; name: "restart"; size: 18; color: Theme.violet }
                Label { anchors.verticalCenter: parent.verticalCenter; text: resetButton.label; color: Theme.violet }
            }
        }
    }
    Label {
        Layout.fillWidth: true
        text: "Drag to reorder. Toggle individual widgets to show or hide them. Closes when you tap outside."
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: DashboardPalette.muted
    }

    Column {
        id: list
        objectName: "customiseList"
        Layout.fillWidth: true
        spacing: 6
        readonly property real step: 64 + spacing

        Repeater {
            model: sheet.model ? sheet.model.entries : null
            delegate: Rectangle {
                id: line
                required property int index
                required property string widgetId
                required property string title
                required property string description
                required property string icon
                required property bool shown
                required property bool known
                property real dragOffset: 0
                readonly property bool dragging: handle.pressed
                objectName: "customiseRow_" + widgetId
                width: list.width
                height: 64
                z: dragging ? 2 : 0
                radius: 10
                color: DashboardPalette.card
                border.width: 1
                border.color: dragging ? Theme.violet : DashboardPalette.border
                transform: Translate { y: line.dragOffset }
                Accessible.role: Accessible.ListItem
                Accessible.name: title

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 12
                    spacing: 10
                    // The drag handle: the row follows it; on release the row
                    // moves to where it was dropped.
                    Item {
                        Layout.preferredWidth: 32
                        Layout.fillHeight: true
                        Accessible.role: Accessible.Button
                        Accessible.name: "Reorder " + line.title
                        DashboardIcon { anchors.centerIn: parent; name: "drag"; size: 20; color: DashboardPalette.grey }
                        MouseArea {
                            id: handle
                            objectName: "dragHandle"
                            anchors.fill: parent
                            cursorShape: Qt.SizeVerCursor
                            preventStealing: true
                            property real startY: 0
                            onPressed: mouse => { startY = mapToItem(list, mouse.x, mouse.y).y }
                            onPositionChanged: mouse => { line.dragOffset = mapToItem(list, mouse.x, mouse.y).y - startY }
                            onReleased: {
                                const moved = Math.round(line.dragOffset / list.step)
                                line.dragOffset = 0
                                if (!sheet.model || moved === 0)
                                    return
                                const count = sheet.model.entries.count
                                const target = Math.max(0, Math.min(count - 1, line.index + moved))
                                // Counted with the moved row still in place, as a reorderable list reports it.
                                sheet.model.reorder(line.index, target > line.index ? target + 1 : target)
                            }
                            onCanceled: line.dragOffset = 0
                        }
                    }
                    DashboardIcon {
                        name: line.known ? line.icon : "help"
                        size: 22
                        color: line.known ? Theme.violet : DashboardPalette.grey
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            Layout.fillWidth: true
                            text: line.title
                            elide: Text.ElideRight
                            font.weight: Font.DemiBold
                            color: DashboardPalette.text
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: line.known
                            text: line.description
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: DashboardPalette.grey
                        }
                    }
                    AppSwitch {
                        objectName: "visibilitySwitch"
                        visible: line.known
                        checked: line.shown
                        Accessible.name: line.title
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => line.shown)
                            sheet.model.setVisibility(line.widgetId, on)
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "resetDialog"
        // The sheet's own parent: the window's overlay.
        parent: sheet.parent
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: 400
        modal: true
        title: "Reset to recommended?"

        ColumnLayout {
            width: confirm.availableWidth
            spacing: 16
            Label {
                Layout.preferredWidth: confirm.availableWidth
                text: "This restores the default layout — which widgets are shown and in what order. Your data stays untouched."
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                AppButton {
                    label: "Cancel"
                    variant: "text"
                    callback: function() { confirm.reject() }
                }
                AppButton {
                    label: "Reset"
                    callback: function() { confirm.accept() }
                }
            }
        }
        onAccepted: if (sheet.model) sheet.model.resetToDefault()
    }
}
