pragma ComponentBehavior: Bound
import QtQuick
import Corvanell.shared.qml
import Corvanell.features.canvas

// One live tile on the board: a raised card with an icon and a title over its
// content. It takes the pointer over its whole rectangle: a drag moves it
// (each step asks the board to store the tile at its place as last drawn
// plus the step, in board pixels, so it follows the pointer at any zoom); a
// long press removes it. From the keyboard the arrows move it by 10 and
// Delete removes it.
Item {
    id: tile
    required property string tileId
    required property string type
    required property real tileX
    required property real tileY
    required property real tileWidth
    required property real tileHeight
    x: tileX
    y: tileY
    width: tileWidth
    height: tileHeight
    property CanvasScreenModel screenModel
    property Item board
    property bool dark: false
    readonly property string title: type === "agentStatus" ? "Agent status"
                                  : type === "analytics" ? "Analytics" : "Integrations"
    readonly property color ink: dark ? Theme.textOnDark : Theme.ink
    readonly property color muted: "#868E96"
    readonly property color accent: dark ? Theme.sun : Theme.violet

    activeFocusOnTab: true
    Accessible.role: Accessible.Grouping
    Accessible.name: title + " tile"
    Accessible.description: "Drag to move; press and hold to remove."
    Keys.onDeletePressed: tile.screenModel.removeTile(tile.tileId)
    Keys.onLeftPressed: tile.screenModel.moveTile(tile.tileId, tile.x - 10, tile.y)
    Keys.onRightPressed: tile.screenModel.moveTile(tile.tileId, tile.x + 10, tile.y)
    Keys.onUpPressed: tile.screenModel.moveTile(tile.tileId, tile.x, tile.y - 10)
    Keys.onDownPressed: tile.screenModel.moveTile(tile.tileId, tile.x, tile.y + 10)

    BoxShadowFor {
        box: card
        radius: 16
        blur: 18
        offsetY: 6
        color: Qt.rgba(0, 0, 0, tile.dark ? 0.35 : 0.10)
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: 16
        color: tile.dark ? "#1C1650" : "#FFFFFF"
        border.width: tile.activeFocus ? 2 : 1
        border.color: tile.activeFocus ? tile.accent : (tile.dark ? Theme.lineDark : Theme.line)
    }

    Row {
        id: header
        x: 16
        y: 14
        width: parent.width - 32
        spacing: 8
        SolvaneIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: tile.type === "agentStatus" ? "users" : tile.type === "analytics" ? "barChart" : "grid"
            size: 16
            color: tile.accent
            Accessible.ignored: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tile.title
            font: Theme.font("md", 600)
            color: tile.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: header.verticalCenter
        visible: tile.type !== "analytics"
        text: tile.type === "agentStatus" ? tile.screenModel.agentCountText : tile.screenModel.integrationCountText
        font: Theme.font("sm")
        color: tile.muted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The content below the header: the one part of the tile's kind.
    Item {
        id: content
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        x: 16
        width: parent.width - 32

        Item {
            anchors.fill: parent
            visible: tile.type === "agentStatus"
            Text {
                anchors.centerIn: parent
                visible: tile.screenModel.agentRows.count === 0
                text: "No agents created yet."
                font: Theme.font("md")
                color: tile.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ListView {
                anchors.fill: parent
                clip: true
                interactive: false
                model: tile.screenModel.agentRows
                spacing: 4
                delegate: Item {
                    id: agentRow
                    required property var model
                    width: agentRow.ListView.view.width
                    height: 28
                    Accessible.role: Accessible.StaticText
                    Accessible.name: agentRow.model.name + ", " + agentRow.model.role
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: agentRow.model.color
                    }
                    Text {
                        x: 16
                        width: parent.width - x - roleText.width - 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: agentRow.model.name
                        elide: Text.ElideRight
                        font: Theme.font("md")
                        color: tile.ink
                        Accessible.ignored: true
                    }
                    Text {
                        id: roleText
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width * 0.45)
                        text: agentRow.model.role
                        elide: Text.ElideRight
                        font: Theme.font("sm")
                        color: tile.muted
                        Accessible.ignored: true
                    }
                }
            }
        }

        Item {
            anchors.fill: parent
            visible: tile.type === "analytics"
            Row {
                id: figures
                width: parent.width
                Repeater {
                    model: [
                        { caption: "Messages", value: tile.screenModel.messagesText },
                        { caption: "Cost", value: tile.screenModel.costText },
                        { caption: "Min saved", value: tile.screenModel.minutesText },
                    ]
                    Column {
                        id: figure
                        required property var modelData
                        width: figures.width / 3
                        Accessible.role: Accessible.StaticText
                        Accessible.name: figure.modelData.caption + ": " + figure.modelData.value
                        Text {
                            text: figure.modelData.value
                            font: Theme.font("lg", 600)
                            color: tile.ink
                            Accessible.ignored: true
                        }
                        Text {
                            text: figure.modelData.caption
                            font: Theme.font("sm")
                            color: tile.muted
                            Accessible.ignored: true
                        }
                    }
                }
            }
            // Messages per day over the last 7 days: a line with the area
            // under it washed in the line's colour.
            Canvas {
                id: chart
                objectName: "trend"
                anchors.top: figures.bottom
                anchors.topMargin: 12
                anchors.bottom: parent.bottom
                width: parent.width
                readonly property var points: tile.screenModel.messagesPerDay
                readonly property color lineColor: tile.accent
                Accessible.role: Accessible.Chart
                Accessible.name: "Messages per day, last 7 days: " + points.join(", ")
                onPointsChanged: chart.requestPaint()
                onLineColorChanged: chart.requestPaint()
                onWidthChanged: chart.requestPaint()
                onHeightChanged: chart.requestPaint()
                onPaint: {
                    const ctx = chart.getContext("2d")
                    ctx.reset()
                    const points = chart.points
                    const lineColor = chart.lineColor
                    const width = chart.width
                    const height = chart.height
                    const n = points.length
                    if (n < 2 || width <= 0 || height <= 0) return
                    let max = 0
                    for (const p of points) max = Math.max(max, p)
                    const top = 2, bottom = height - 2
                    const px = i => 1 + i * (width - 2) / (n - 1)
                    const py = v => max > 0 ? bottom - (v / max) * (bottom - top) : bottom
                    ctx.beginPath()
                    ctx.moveTo(px(0), py(points[0]))
                    for (let i = 1; i < n; ++i) ctx.lineTo(px(i), py(points[i]))
                    ctx.lineTo(px(n - 1), bottom)
                    ctx.lineTo(px(0), bottom)
                    ctx.closePath()
                    ctx.fillStyle = Qt.rgba(lineColor.r, lineColor.g, lineColor.b, 0.08)
                    ctx.fill()
                    ctx.beginPath()
                    ctx.moveTo(px(0), py(points[0]))
                    for (let i = 1; i < n; ++i) ctx.lineTo(px(i), py(points[i]))
                    ctx.lineWidth = 2
                    ctx.strokeStyle = lineColor
                    ctx.stroke()
                }
            }
        }

        Item {
            anchors.fill: parent
            visible: tile.type === "integrations"
            Text {
                anchors.centerIn: parent
                visible: tile.screenModel.connectedIntegrations.length === 0
                text: "No integrations connected."
                font: Theme.font("md")
                color: tile.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: tile.screenModel.connectedIntegrations
                    Rectangle {
                        id: chip
                        required property string modelData
                        width: chipRow.implicitWidth + 20
                        height: 28
                        radius: 14
                        color: Theme.withOpacity("#00B894", 0.12)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: chip.modelData
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            SolvaneIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "check"
                                size: 14
                                color: "#00B894"
                                Accessible.ignored: true
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData
                                font: Theme.font("sm")
                                color: tile.ink
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }

    // The pointer: a drag moves the tile, a long press removes it.
    // Above the content: the tile takes the pointer over its whole rectangle.
    MouseArea {
        id: pointer
        anchors.fill: parent
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        property point last
        property bool moved: false
        onPressed: mouse => {
            tile.forceActiveFocus()
            pointer.last = pointer.mapToItem(tile.board, mouse.x, mouse.y)
            pointer.moved = false
        }
        onPositionChanged: mouse => {
            const now = pointer.mapToItem(tile.board, mouse.x, mouse.y)
            const dx = now.x - pointer.last.x
            const dy = now.y - pointer.last.y
            if (dx === 0 && dy === 0) return
            if (!pointer.moved && Math.abs(dx) < 3 && Math.abs(dy) < 3) return
            pointer.moved = true
            pointer.last = now
            tile.screenModel.moveTile(tile.tileId, tile.x + dx, tile.y + dy)
        }
        onPressAndHold: if (!pointer.moved) tile.screenModel.removeTile(tile.tileId)
    }

}
