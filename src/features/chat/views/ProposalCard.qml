import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.chat

// An action the agent proposes: Confirm, Modify (an editor for its kind) or
// Decline while pending; once decided, one line telling what was decided.
Item {
    id: card
    property var chat: null         // the chat screen's model
    property string messageId: ""
    property string agentId: ""
    property var proposal: ({})
    property bool busy: false
    readonly property bool pending: proposal.state === "pending"

    implicitHeight: pending ? box.implicitHeight : resolved.implicitHeight
    implicitWidth: 320

    function decide(decision, payload) {
        if (card.agentId.length === 0 || card.busy || !card.chat) return
        card.busy = true
        card.chat.resolveProposal(card.messageId, card.proposal.id, decision, payload || "")
    }

    Connections {
        target: card.chat
        ignoreUnknownSignals: true
        function onProposalDecided(proposalId, ok) {
            if (proposalId === card.proposal.id) card.busy = false
        }
    }

    function modify() {
        if (card.busy) return
        editor.show(card.proposal)
    }
    ProposalEditorSheet {
        id: editor
        onConfirmed: function(result) { card.decide("modify", result) }
    }

    Rectangle {
        id: box
        visible: card.pending
        width: card.width
        implicitHeight: content.implicitHeight + 20
        radius: 10
        color: "transparent"
        border.color: "#C9C4D8"
        border.width: 1
        ColumnLayout {
            id: content
            x: 10
            y: 10
            width: box.width - 20
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: card.proposal.title || ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                visible: (card.proposal.description || "").trim().length > 0
                text: card.proposal.description || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#6B6B7B"
                wrapMode: Text.Wrap
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                AppButton {
                    label: "Confirm"
                    callback: card.busy ? null : function() { card.decide("confirm") }
                }
                AppButton {
                    visible: card.proposal.kind !== "confirm"
                    label: "Modify"
                    outlined: true
                    callback: card.busy ? null : function() { card.modify() }
                }
                AppButton {
                    label: "Decline"
                    variant: "text"
                    callback: card.busy ? null : function() { card.decide("decline") }
                }
            }
        }
    }

    RowLayout {
        id: resolved
        visible: !card.pending
        width: card.width
        spacing: 6
        readonly property bool declined: card.proposal.state === "declined"
        readonly property string label: card.proposal.state === "confirmed" ? "Confirmed"
                                       : card.proposal.state === "modified" ? "Modified"
                                       : card.proposal.state === "declined" ? "Declined" : card.proposal.state
        readonly property color tone: declined ? "#8A8A99" : Theme.violet
        SolvaneIcon { name: resolved.declined ? "flag" : "clock"; size: 14; color: resolved.tone }
        Text {
            Layout.fillWidth: true
            text: resolved.label + ": " + (card.proposal.title || "")
                  + (resolved.declined ? "" : " — your agent will action this in their next reply")
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.strikeout: resolved.declined
            color: resolved.tone
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
