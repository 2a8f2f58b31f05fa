pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanell.shared.qml

// Social sign-in buttons of equal widths, in the order given.
// providers: a list of "apple" / "google"; pressed(provider) on a press.
RowLayout {
    id: row
    property var providers: ["google", "apple"]
    signal pressed(string provider)
    spacing: 10
    width: parent ? parent.width : 300

    readonly property var labels: ({ "apple": "Apple", "google": "Google" })

    Repeater {
        model: row.providers
        delegate: ButtonBase {
            id: b
            required property string modelData
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: 48
            onClicked: row.pressed(modelData)
            Accessible.role: Accessible.Button
            Accessible.name: row.labels[modelData]
            Accessible.onPressAction: if (enabled) clicked()
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    VectorImage {
                        width: 18; height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:/qt/qml/Corvanell/assets/icons/" + b.modelData + ".svg"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.labels[b.modelData]
                        font: Theme.font("md", 600)
                        color: Theme.ink
                    }
                }
            }
            background: Item {
                BoxShadow {
                    x: -reach; y: -reach
                    width: parent.width + 2 * reach
                    height: parent.height + 2 * reach
                    color: "#6615145A"; offsetY: 2; blur: 8; radius: 14
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: Qt.rgba(1, 1, 1, b.down ? 0.8 : 0.92)
                }
            }
        }
    }
}
