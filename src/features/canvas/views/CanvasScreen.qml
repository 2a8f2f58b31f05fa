pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.canvas

// The board of live tiles: agent status, an analytics summary and the
// connected integrations, placed anywhere on an 1800 x 1400 area that pans and
// zooms. Dragging a tile moves it; a long press removes it; "Add tile" opens
// the picker. The board is the user's own and is kept across restarts.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property alias zoom: viewer.zoom
    readonly property bool dark: Theme.dark
    readonly property color ink: dark ? Theme.textOnDark : Theme.ink
    readonly property color muted: "#868E96"
    readonly property color accent: dark ? Theme.sun : Theme.violet
    readonly property color hairline: dark ? Theme.lineDark : Theme.line
    readonly property bool menuShown: App.widthClass(width) < 2
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Canvas"

    CanvasScreenModel { id: vm }

    // App bar: Back, the title, and "Clear board".
    Item {
        id: appBar
        width: parent.width
        height: 64
        z: 2
        BrandIconButton {
            id: backButton
            x: screen.menuShown ? 60 : 8
            anchors.verticalCenter: parent.verticalCenter
            name: "Back"
            iconName: "arrow"
            iconRotation: 180
            tint: screen.ink
            onActivated: App.smartBack("/home")
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Canvas"
            font: Theme.font("xl")
            color: screen.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BrandIconButton {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "Clear board"
            iconSvg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" '
                     + 'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">'
                     + '<path d="M15 3l6 6M18 6l-7 7M4 21c0-4 2.5-7.5 6-8l2 2c-.5 3.5-4 6-8 6zM7 17.5l2-2"/></svg>'
            tint: screen.ink
            onActivated: vm.clearBoard()
        }
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            anchors.centerIn: parent
            visible: vm.status === "loading"
            running: visible
            Accessible.name: "Loading the board"
        }

        Text {
            anchors.centerIn: parent
            visible: vm.status === "error"
            text: "Error: " + vm.error
            color: screen.ink
            font: Theme.font("md")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // The empty board.
        ColumnLayout {
            id: emptyView
            objectName: "emptyCanvas"
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            visible: vm.status === "ready" && vm.tileModel.count === 0
            spacing: 14
            SolvaneIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "grid"
                size: 64
                strokeWidth: 1.4
                color: screen.accent
                Accessible.ignored: true
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Canvas is empty"
                font: Theme.displayFont(28)
                color: screen.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Add live dashboard tiles that update in real time \u2014 agent status, analytics, integration health."
                font: Theme.font("md")
                color: screen.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                label: "Quick start \u2014 add all dashboard tiles"
                callback: () => vm.quickStart()
            }
        }

        // The board: a pan-and-zoom view around the area, with 300 board
        // pixels of margin to pan into.
        Flickable {
            id: viewer
            objectName: "boardViewer"
            property real zoom: 1
            readonly property real margin: 300
            anchors.fill: parent
            visible: vm.status === "ready" && vm.tileModel.count > 0
            clip: true
            contentWidth: (1800 + 2 * margin) * zoom
            contentHeight: (1400 + 2 * margin) * zoom
            contentX: margin * zoom - 16
            contentY: margin * zoom - 16
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.Pane
            Accessible.name: "Board"

            // Zooms about a point of the view, between 0.5 and 2 times.
            function zoomAbout(factor: real, px: real, py: real) {
                const next = Math.max(0.5, Math.min(2, zoom * factor))
                if (next === zoom) return
                const bx = (contentX + px) / zoom
                const by = (contentY + py) / zoom
                zoom = next
                contentX = Math.max(0, Math.min(contentWidth - width, bx * zoom - px))
                contentY = Math.max(0, Math.min(contentHeight - height, by * zoom - py))
            }

            // Ctrl + wheel zooms about the pointer.
            WheelHandler {
                id: wheelZoom
                acceptedModifiers: Qt.ControlModifier
                onWheel: event => viewer.zoomAbout(event.angleDelta.y > 0 ? 1.1 : 1 / 1.1,
                                                   wheelZoom.point.position.x, wheelZoom.point.position.y)
            }
            Item {
                id: board
                objectName: "boardArea"
                x: viewer.margin * viewer.zoom
                y: viewer.margin * viewer.zoom
                width: 1800
                height: 1400
                transformOrigin: Item.TopLeft
                scale: viewer.zoom
                clip: true

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: screen.dark ? Theme.withOpacity(Theme.deepViolet, 0.35) : Theme.withOpacity(Theme.paper, 0.9)
                    border.width: 1
                    border.color: screen.hairline
                }
                // A faint line every 100 board pixels.
                Repeater {
                    model: 17
                    Rectangle {
                        required property int index
                        x: (index + 1) * 100
                        width: 1
                        height: board.height
                        color: Theme.withOpacity(screen.ink, 0.06)
                    }
                }
                Repeater {
                    model: 13
                    Rectangle {
                        required property int index
                        y: (index + 1) * 100
                        width: board.width
                        height: 1
                        color: Theme.withOpacity(screen.ink, 0.06)
                    }
                }
                Repeater {
                    model: vm.tileModel
                    delegate: CanvasTile {
                        screenModel: vm
                        board: board
                        dark: screen.dark
                    }
                }
            }
        }

        // "Add tile": opens the picker.
        T.AbstractButton {
            id: addButton
            objectName: "addTile"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            height: 52
            leftPadding: 20
            rightPadding: 20
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            focusPolicy: Qt.TabFocus
            visible: vm.status === "ready"
            Accessible.role: Accessible.Button
            Accessible.name: "Add tile"
            Accessible.onPressAction: picker.open()
            onClicked: picker.open()
            background: Rectangle {
                radius: 16
                color: addButton.down ? Qt.darker(Theme.fabBackground, 1.1) : Theme.fabBackground
                border.width: addButton.activeFocus ? 2 : 0
                border.color: screen.ink
            }
            contentItem: Row {
                spacing: 10
                SolvaneIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "barChart"
                    size: 20
                    color: Theme.fabForeground
                    Accessible.ignored: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Add tile"
                    font: Theme.font("md", 600)
                    color: Theme.fabForeground
                    Accessible.ignored: true
                }
            }
        }
    }

    // The tile picker.
    BottomSheet {
        id: picker
        objectName: "tilePicker"
        title: "Add a tile"
        padding: 8
        spacing: 0
        Text {
            Layout.fillWidth: true
            Layout.margins: 12
            text: "Add a tile"
            font: Theme.font("lg")
            color: Theme.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: vm.tileOptions
            T.AbstractButton {
                id: option
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: 64
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: option.modelData.title
                Accessible.description: option.modelData.subtitle
                Accessible.onPressAction: option.choose()
                onClicked: option.choose()
                function choose() {
                    vm.addTile(option.modelData.type)
                    picker.close()
                }
                background: Rectangle {
                    radius: 12
                    color: option.hovered || option.activeFocus ? Theme.withOpacity(screen.accent, 0.08) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 14
                    Rectangle {
                        Layout.leftMargin: 8
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 12
                        color: Theme.withOpacity(screen.accent, 0.12)
                        SolvaneIcon {
                            anchors.centerIn: parent
                            name: option.modelData.icon
                            size: 20
                            color: screen.accent
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: option.modelData.title
                            font: Theme.font("md", 600)
                            color: Theme.onSurface
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        Text {
                            Layout.fillWidth: true
                            text: option.modelData.subtitle
                            font: Theme.font("sm")
                            color: screen.muted
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                    SolvaneIcon {
                        Layout.rightMargin: 12
                        name: "plus"
                        size: 20
                        color: screen.accent
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
