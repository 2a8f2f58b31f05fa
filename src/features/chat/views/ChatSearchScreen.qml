pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Corvanell.shared.qml
import Corvanell.features.chat

// Search across every chat: the field, then the start text, a progress
// indicator, "No matches" or one card per hit (newest first). The state lives
// in the app-wide search notifier, so the last search is still here when the
// screen opens again; the field starts with its text.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property alias field: field
    readonly property color accent: Theme.violet
    readonly property color muted: "#868E96"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Search conversations"

    ChatSearchModel {
        id: vm
        highlightColor: screen.accent
    }

    Component.onCompleted: {
        field.text = vm.query
        field.selectAll()
        // After the first frame: the field takes the keyboard.
        Qt.callLater(field.forceActiveFocus)
    }

    component EmptyState: Column {
        id: empty
        property string icon: "search"
        property bool crossed: false
        property string title
        property string text
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 10
        Accessible.role: Accessible.StaticText
        Accessible.name: title + ". " + text
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56; height: 56
            SolvaneIcon { anchors.centerIn: parent; name: empty.icon; size: 56; color: "#ADB5BD" }
            Rectangle {
                visible: empty.crossed
                anchors.centerIn: parent
                width: 64; height: 3; radius: 1.5
                rotation: 45
                color: "#ADB5BD"
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.textTheme.titleMedium.color
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.text
            font.pixelSize: 14
            color: screen.muted
        }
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
            Accessible.onPressAction: clicked()
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            onClicked: App.smartBack("/home")
            contentItem: Item {
                SolvaneIcon { anchors.centerIn: parent; name: "arrow"; rotation: 180; size: 22; color: Theme.topBarForeground }
            }
            background: Rectangle { radius: 20; color: backButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Search conversations"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    // Search field
    Rectangle {
        id: fieldBox
        anchors.top: appBar.bottom
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 760)
        height: 48
        radius: 12
        color: Theme.inputFill
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? screen.accent : Theme.cardBorderColor

        SolvaneIcon {
            id: searchIcon
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 20
            color: screen.muted
        }
        TextField {
            id: field
            objectName: "searchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: 8
            anchors.right: clearButton.visible ? clearButton.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Search every message you and your agents have sent"
            placeholderTextColor: screen.muted
            color: Theme.textTheme.bodyLarge.color
            font.pixelSize: 15
            background: null
            EnterKey.type: Qt.EnterKeySearch
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: "Search every message you and your agents have sent"
            onTextEdited: vm.updateQuery(text)
        }
        ButtonBase {
            id: clearButton
            objectName: "clearButton"
            visible: vm.query.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 36; height: 36
            Accessible.role: Accessible.Button
            Accessible.name: "Clear"
            Accessible.onPressAction: clicked()
            ToolTip.text: "Clear"
            ToolTip.visible: hovered
            onClicked: {
                field.clear()
                vm.updateQuery("")
                field.forceActiveFocus()
            }
            contentItem: Item {
                SolvaneIcon { anchors.centerIn: parent; name: "plus"; rotation: 45; size: 20; color: screen.muted }
            }
            background: Rectangle { radius: 18; color: clearButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        }
    }

    // Body
    Item {
        id: body
        anchors.top: fieldBox.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Text {
            objectName: "searchError"
            visible: vm.body === "error"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: vm.error
            color: "#E8590C"
            font.pixelSize: 14
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        EmptyState {
            objectName: "startState"
            visible: vm.body === "start"
            title: "Search your chat history"
            text: "Find any message across all your conversations with every agent."
        }
        BusyIndicator {
            objectName: "searchProgress"
            anchors.centerIn: parent
            running: vm.body === "loading"
            visible: running
            Accessible.name: "Searching"
        }
        EmptyState {
            objectName: "noMatchesState"
            visible: vm.body === "noMatches"
            crossed: true
            title: "No matches"
            text: vm.noMatchesText
        }
        ListView {
            id: list
            objectName: "resultList"
            visible: vm.body === "results"
            anchors.fill: parent
            anchors.bottomMargin: 8
            clip: true
            spacing: 8
            model: vm.results
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Search results"

            delegate: AbstractButton {
                id: card
                required property var model
                required property int index
                objectName: "resultCard"
                x: (list.width - width) / 2
                width: Math.min(list.width - 32, 760)
                implicitHeight: cardContent.implicitHeight + 24
                enabled: true
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: card.model.accessibleName
                Accessible.onPressAction: clicked()
                onClicked: vm.open(index)
                background: Rectangle {
                    radius: 12
                    color: card.hovered && card.model.canOpen ? Qt.darker(Theme.cardColor, 1.03) : Theme.cardColor
                    border.width: 1
                    border.color: Theme.cardBorderColor
                }
                // Laid out as the card's own children: no deferred content item.
                Row {
                    id: cardContent
                    x: 12
                    y: 12
                    width: card.width - 24
                    spacing: 12
                    AvatarWidget {
                        size: 40
                        name: card.model.avatarName
                        photo: card.model.photo
                    }
                    Column {
                        width: cardContent.width - 52
                        spacing: 3
                        Item {
                            width: parent.width
                            height: titleText.implicitHeight
                            Text {
                                id: titleText
                                objectName: "resultTitle"
                                anchors.left: parent.left
                                anchors.right: timeText.left
                                anchors.rightMargin: 8
                                text: card.model.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.textTheme.titleMedium.color
                            }
                            Text {
                                id: timeText
                                objectName: "resultTime"
                                anchors.right: parent.right
                                text: card.model.time
                                font.pixelSize: 12
                                color: screen.muted
                            }
                        }
                        Text {
                            objectName: "resultSpeaker"
                            width: parent.width
                            text: card.model.speaker
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: screen.muted
                        }
                        Text {
                            objectName: "resultSnippet"
                            width: parent.width
                            text: card.model.snippet
                            textFormat: Text.StyledText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: Theme.textTheme.bodyLarge.color
                        }
                    }
                }
            }
        }
    }
}
