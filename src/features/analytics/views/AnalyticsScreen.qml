pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Corvanell.shared.qml
import Corvanell.features.analytics

// Usage totals, this month's routing savings, messages per day and usage per
// agent. Every text and number comes from the view model; this file lays
// them out and draws the charts.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property color accent: "#6C5CE7"
    readonly property color muted: "#868E96"
    readonly property color cardColor: Theme.cardColor
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Analytics"

    AnalyticsViewModel { id: vm }


    component SectionTitle: Text {
        width: parent ? parent.width : 0
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.textTheme.titleMedium.color
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component Card: Rectangle {
        width: parent ? parent.width : 0
        radius: 12
        color: Theme.cardColor
        border.color: Theme.cardBorderColor
        border.width: 1
    }
    component Muted: Text {
        color: "#868E96"  // same as screen.muted
        font.pixelSize: 13
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // App bar
    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: Theme.topBarBackground
        ButtonBase {
            id: backButton
            objectName: "backButton"
            x: 8 + App.menuButtonInset
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            onClicked: App.smartBack("/home")
            contentItem: Item {
                AnalyticsIcon { anchors.centerIn: parent; name: "back"; size: 22; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Analytics"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: flick
        objectName: "analyticsList"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 16

            // Statistics row
            Row {
                id: stats
                width: parent.width
                spacing: 12
                Repeater {
                    model: [
                        { key: "statMessages", icon: "message", label: "Messages", value: vm.messagesText },
                        { key: "statSpend", icon: "dollar", label: "Spend", value: vm.spendText },
                        { key: "statTimeSaved", icon: "clock", label: "Time saved", value: vm.timeSavedText }
                    ]
                    delegate: Card {
                        id: statCard
                        required property var modelData
                        objectName: modelData.key
                        width: (stats.width - 24) / 3
                        height: 108
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + " " + modelData.value
                        Column {
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 6
                            AnalyticsIcon { name: statCard.modelData.icon; color: screen.accent; size: 22 }
                            Text { text: statCard.modelData.label; color: screen.muted; font.pixelSize: 12 }
                            Text {
                                objectName: "value"
                                text: statCard.modelData.value
                                font.pixelSize: 24
                                font.weight: Font.Bold
                                color: Theme.textTheme.titleMedium.color
                            }
                        }
                    }
                }
            }

            SectionTitle { text: "Smart routing savings" }
            Card {
                id: routingCard
                objectName: "routingCard"
                height: routingBody.height + 32
                Column {
                    id: routingBody
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12

                    Row {
                        visible: !vm.hasRouting
                        width: parent.width
                        spacing: 10
                        AnalyticsIcon { name: "info"; color: screen.muted; size: 20 }
                        Muted {
                            objectName: "routingEmpty"
                            width: parent.width - 30
                            text: "No routing decisions yet this month. Send a few messages to your agents and the cascade router will start logging which tier each turn landed on."
                        }
                    }

                    Row {
                        visible: vm.hasRouting
                        spacing: 8
                        Text {
                            objectName: "savingsAmount"
                            text: vm.savingsText
                            font.pixelSize: 28
                            font.weight: Font.Bold
                            color: Theme.textTheme.titleMedium.color
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Muted {
                            objectName: "savingsNote"
                            anchors.baseline: parent.children[0].baseline
                            text: vm.savingsNote
                        }
                    }
                    Muted {
                        objectName: "reroutedText"
                        visible: vm.hasRouting
                        width: parent.width
                        text: vm.reroutedText
                    }

                    // Tier bar
                    Column {
                        visible: vm.hasRouting
                        width: parent.width
                        spacing: 8
                        Text { text: "Tier share (this month)"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.textTheme.titleMedium.color }
                        Item {
                            objectName: "tierBar"
                            width: parent.width
                            height: 12
                            // Rounded ends: the segments are clipped by a rounded mask drawn on top.
                            Row {
                                id: segments
                                anchors.fill: parent
                                Repeater {
                                    objectName: "tierSegments"
                                    model: vm.tierSegments
                                    delegate: Rectangle {
                                        id: segment
                                        required property var model
                                        required property int index
                                        width: segments.width * segment.model.count / Math.max(1, vm.tierTotal)
                                        height: 12
                                        color: segment.model.color
                                        radius: (index === 0 || index === vm.tierSegments.count - 1) ? 6 : 0
                                        // Square off the inner ends of the outer segments.
                                        Rectangle {
                                            visible: vm.tierSegments.count > 1 && (segment.index === 0 || segment.index === vm.tierSegments.count - 1)
                                            width: 6; height: 12
                                            x: segment.index === 0 ? segment.width - 6 : 0
                                            color: segment.color
                                        }
                                    }
                                }
                            }
                        }
                        Flow {
                            width: parent.width
                            spacing: 16
                            Repeater {
                                model: vm.tierLegend
                                delegate: Row {
                                    id: legendItem
                                    required property var model
                                    spacing: 6
                                    Rectangle { width: 10; height: 10; radius: 5; color: legendItem.model.color; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        objectName: "tierLegendText"
                                        text: legendItem.model.text
                                        font.pixelSize: 12
                                        color: Theme.textTheme.titleMedium.color
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }
                            }
                        }
                    }

                    // Tier table
                    Column {
                        visible: vm.hasRouting
                        width: parent.width
                        spacing: 6
                        Text { text: "Configured tier vs routed tier"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.textTheme.titleMedium.color }
                        Row {
                            width: parent.width
                            Repeater {
                                model: ["Tier", "Configured", "Routed"]
                                delegate: Text {
                                    required property string modelData
                                    required property int index
                                    width: parent.width * (index === 0 ? 1.4 : 1) / 3.4
                                    text: modelData
                                    color: screen.muted
                                    font.pixelSize: 12
                                }
                            }
                        }
                        Repeater {
                            model: vm.tierRows
                            delegate: Row {
                                id: tierRow
                                required property var model
                                objectName: "tierRow"
                                width: parent.width
                                Accessible.role: Accessible.Row
                                Accessible.name: tierRow.model.tier + " " + tierRow.model.configured + " " + tierRow.model.routed
                                Text { width: parent.width * 1.4 / 3.4; text: tierRow.model.tier; font.pixelSize: 13; color: Theme.textTheme.titleMedium.color }
                                Text { width: parent.width / 3.4; text: tierRow.model.configured; font.pixelSize: 13; color: Theme.textTheme.titleMedium.color }
                                Text { width: parent.width / 3.4; text: tierRow.model.routed; font.pixelSize: 13; color: Theme.textTheme.titleMedium.color }
                            }
                        }
                    }

                    Text {
                        visible: vm.hasRouting
                        width: parent.width
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        font.italic: true
                        color: screen.muted
                        text: "Industry-target split: 60-70% Haiku · 25-30% Sonnet · 3-5% Opus. Below those bands means cascade is too conservative; above means too aggressive (watch for quality regressions)."
                    }
                }
            }

            SectionTitle { text: "Messages per day" }
            Card {
                height: 200 + 16
                Muted {
                    anchors.centerIn: parent
                    visible: vm.dailyMessages.length === 0
                    text: "No data"
                }
                // One point per day, oldest at the left, on a scale that tops
                // out 10% above the busiest day: the line in the accent colour
                // over a lighter area down to zero, inside a 10-pixel inset (9 below).
                Item {
                    id: dayChart
                    objectName: "dayChart"
                    visible: vm.dailyMessages.length > 0
                    x: 8; y: 8
                    width: parent.width - 16
                    height: 200
                    Accessible.role: Accessible.Chart
                    Accessible.name: "Messages per day"
                    Item {
                        id: dayPlot
                        x: 10; y: 10
                        width: dayChart.width - 20
                        height: dayChart.height - 19
                        clip: true
                        readonly property list<point> line: {
                            const days = vm.dailyMessages
                            const top = Math.max(1, vm.dailyMax) * 1.1
                            const step = width / Math.max(1, days.length - 1)
                            let points = []
                            for (let i = 0; i < days.length; ++i)
                                points.push(Qt.point(i * step, height - height * days[i] / top))
                            return points
                        }
                        readonly property list<point> area: {
                            if (line.length === 0) return []
                            let points = [Qt.point(line[0].x, height)]
                            for (let i = 0; i < line.length; ++i) points.push(line[i])
                            points.push(Qt.point(line[line.length - 1].x, height))
                            return points
                        }
                        Shape {
                            anchors.fill: parent
                            antialiasing: true
                            ShapePath {
                                strokeColor: "transparent"
                                strokeWidth: 0
                                fillColor: Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, 0.15)
                                PathPolyline { path: dayPlot.area }
                            }
                            ShapePath {
                                strokeColor: screen.accent
                                strokeWidth: 2.5
                                fillColor: "transparent"
                                PathPolyline { path: dayPlot.line }
                            }
                        }
                    }
                }
            }

            SectionTitle { text: "Per-agent usage" }
            Muted {
                objectName: "perAgentEmpty"
                visible: vm.agentUsage.count === 0
                width: parent.width
                text: "No usage yet. Send some messages or run a schedule."
            }
            Card {
                visible: vm.agentUsage.count > 0
                height: 220 + 16
                // One slot per agent across the plot (about a 10-pixel inset, labels
                // below it); an 18-pixel bar in the middle of each (the whole
                // slot when narrower) with its short label under it, on a
                // scale that tops out 10% above the busiest agent.
                Item {
                    id: agentChart
                    objectName: "agentChart"
                    x: 8; y: 8
                    width: parent.width - 16
                    height: 220
                    Accessible.role: Accessible.Chart
                    Accessible.name: "Messages per agent"
                    readonly property real plotTop: 9
                    readonly property real plotBottom: height - 28
                    readonly property real slot: (width - 20) / Math.max(1, vm.agentUsage.count)
                    Repeater {
                        model: vm.agentUsage
                        delegate: Item {
                            id: agentSlot
                            required property var model
                            required property int index
                            x: 10 + index * agentChart.slot
                            width: agentChart.slot
                            height: agentChart.height
                            Rectangle {
                                objectName: "agentBar"
                                width: Math.min(18, agentSlot.width)
                                // Whole pixels, so that the square bottom covers the rounded one exactly.
                                height: Math.round((agentChart.plotBottom - agentChart.plotTop) * agentSlot.model.count
                                                   / (Math.max(1, vm.agentMax) * 1.1))
                                x: (agentSlot.width - width) / 2
                                y: agentChart.plotBottom - height
                                radius: Math.min(4, width / 2, height / 2)
                                color: screen.accent
                                antialiasing: true
                                // Only the top corners are rounded.
                                Rectangle {
                                    width: parent.width
                                    height: Math.min(parent.radius, parent.height)
                                    anchors.bottom: parent.bottom
                                    color: parent.color
                                }
                            }
                            Text {
                                objectName: "agentBarLabel"
                                y: agentChart.plotBottom + 5
                                width: agentSlot.width
                                horizontalAlignment: Text.AlignHCenter
                                text: agentSlot.model.label
                                font.pixelSize: 10
                                color: screen.muted
                            }
                        }
                    }
                }
            }
            Card {
                visible: vm.agentUsage.count > 0
                height: agentRows.height + 16
                Column {
                    id: agentRows
                    x: 16; y: 8
                    width: parent.width - 32
                    Repeater {
                        model: vm.agentUsage
                        delegate: Item {
                            id: agentRow
                            required property var model
                            objectName: "agentRow"
                            width: agentRows.width
                            height: 52
                            Accessible.role: Accessible.Row
                            Accessible.name: agentRow.model.name + ", " + agentRow.model.detail + ", " + agentRow.model.cost
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text { objectName: "agentName"; text: agentRow.model.name; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.textTheme.titleMedium.color }
                                Text { objectName: "agentDetail"; text: agentRow.model.detail; font.pixelSize: 12; color: screen.muted }
                            }
                            Text {
                                objectName: "agentCost"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: agentRow.model.cost
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.textTheme.titleMedium.color
                            }
                        }
                    }
                }
            }
        }
    }
}
