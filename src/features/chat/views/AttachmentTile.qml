import QtQuick
import Corvanell.shared.qml
import Corvanell.features.chat

// One attachment in a message: an image thumbnail, or a chip with the name
// (and for a PDF its page count).
Item {
    id: tile
    required property var attachment
    readonly property bool isImage: attachment.kind === "image" && !!attachment.image
    width: isImage ? 160 : 200
    height: isImage ? 160 : 48
    Accessible.role: Accessible.Graphic
    Accessible.name: attachment.displayName

    Image {
        visible: tile.isImage
        anchors.fill: parent
        source: tile.isImage ? tile.attachment.image : ""
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 160
        sourceSize.height: 160
        asynchronous: true
    }
    Rectangle {
        visible: !tile.isImage
        anchors.fill: parent
        radius: 8
        // Light on every bubble, the user's accent one included, so the
        // name keeps its contrast.
        color: Qt.rgba(1, 1, 1, 0.9)
        border.color: Qt.rgba(0, 0, 0, 0.08)
        Row {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            Text {
                text: tile.attachment.kind === "pdf" ? "PDF" : "DOC"
                font.pixelSize: 10
                color: "#6B6B7B"
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: parent.width - 36
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: tile.attachment.displayName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.ink
                }
                Text {
                    visible: tile.attachment.kind === "pdf" && tile.attachment.pageCount !== undefined
                             && tile.attachment.pageCount !== null
                    text: ChatFormat.pageCount(tile.attachment.pageCount ?? 0)
                    font.pixelSize: 11
                    color: "#777777"
                }
            }
        }
    }
}
