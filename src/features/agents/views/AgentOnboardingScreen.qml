import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.agents

// A new agent's set-up conversation: the agent asks, the user answers, and
// "Start Chatting" opens the agent's chat once it is done.
Page {
    id: screen
    objectName: "agentOnboardingScreen"
    property string agentId: ""
    readonly property alias model: onboardingModel
    AgentOnboardingScreenModel { id: onboardingModel; agentId: screen.agentId }
    readonly property bool dark: Theme.dark

    background: null
    Accessible.role: Accessible.Pane
    Accessible.name: "Agent Setup"

    function sendMessage() {
        if (!screen.model.send(input.text)) return
        input.clear()
        scrollTimer.restart()
        input.forceActiveFocus()
    }

    // Scrolls to the newest message once the new bubbles are laid out; bubbles
    // of unknown height can leave the first try short of the end.
    Timer {
        id: scrollTimer
        interval: 100
        property int tries: 0
        onTriggered: {
            list.positionViewAtEnd()
            if (!list.atYEnd && ++tries < 5) restart()
            else tries = 0
        }
    }

    // The input has the keyboard from the start, one turn of the event loop
    // after the screen is built: the router's stack view places a page, and
    // gives the page itself the focus, after building it.
    Timer {
        interval: 0
        running: true
        onTriggered: if (!screen.model.complete) input.forceActiveFocus()
    }

    // An answer that arrives gives the input the keyboard back while the
    // user is still here.
    PageKeyboard {
        id: pageKeyboard
        page: screen
    }
    Connections {
        target: screen.model
        function onChanged() {
            scrollTimer.restart()
            if (!screen.model.complete) pageKeyboard.giveBackTo(input)
        }
    }

    header: ToolBar {
        background: null
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4 + App.menuButtonInset
            anchors.rightMargin: 4
            AppButton {
                objectName: "closeButton"
                label: "✕"
                variant: "icon"
                glyphSize: 16
                tint: Theme.ink
                callback: function() { screen.model.close() }
                Accessible.name: "Close"
            }
            Label {
                text: "Agent Setup"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: screen.dark ? "white" : Theme.ink
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The phase so far, in the accent colour on a faint track.
        ProgressBar {
            id: progress
            objectName: "onboardingProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: screen.model.progress
            Accessible.name: "Setup progress"
            background: Rectangle {
                implicitHeight: 4
                color: Qt.rgba(Theme.violet.r, Theme.violet.g, Theme.violet.b, 0.14)
            }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: progress.visualPosition * parent.width
                    height: parent.height
                    color: Theme.violet
                }
            }
        }

        ListView {
            id: list
            objectName: "onboardingMessages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            header: Item { width: 1; height: 16 }
            footer: Item { width: 1; height: 16 }
            model: screen.model.messages
            onCountChanged: scrollTimer.restart()
            delegate: Item {
                id: bubbleRow
                required property var model
                width: ListView.view.width
                height: bubble.height
                AvatarWidget {
                    id: avatar
                    visible: !bubbleRow.model.fromUser
                    x: 16
                    size: 32
                    name: "New Agent"
                }
                Rectangle {
                    id: bubble
                    readonly property real maxWidth: Math.min(560, bubbleRow.width * 0.75)
                    width: Math.min(maxWidth, bubbleText.implicitWidth + 24)
                    height: bubbleText.height + 20
                    radius: 12
                    x: bubbleRow.model.fromUser ? bubbleRow.width - width - 16 : avatar.x + avatar.width + 8
                    color: bubbleRow.model.fromUser ? Theme.violet
                                                        : (screen.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05))
                    Text {
                        id: bubbleText
                        x: 12
                        y: 10
                        width: bubble.maxWidth - 24
                        text: bubbleRow.model.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.5
                        color: bubbleRow.model.fromUser ? "white" : (screen.dark ? "white" : Theme.ink)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: bubbleRow.model.text
                    }
                }
            }
        }

        RowLayout {
            visible: !screen.model.complete
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            ComposerField {
                id: input
                objectName: "onboardingInput"
                Layout.fillWidth: true
                placeholderText: "Type your response..."
                Accessible.name: "Type your response..."
                onAccepted: screen.sendMessage()
            }
            SendButton {
                objectName: "onboardingSend"
                onClicked: screen.sendMessage()
            }
        }

        AppButton {
            objectName: "startChatting"
            visible: screen.model.complete
            Layout.fillWidth: true
            Layout.margins: 12
            label: "Start Chatting"
            callback: function() { screen.model.startChatting() }
        }
    }
}
