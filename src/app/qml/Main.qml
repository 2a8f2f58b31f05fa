import QtQuick
import QtQuick.Controls

// The application window. The root view's pages go into `content`; until the
// router arrives it shows a placeholder page.
ApplicationWindow {
    id: window
    width: 1100
    height: 760
    visible: true
    title: "Corvanell AI"

    StackView {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        initialItem: placeholderPage
    }

    Component {
        id: placeholderPage
        Page {
            Accessible.role: Accessible.Pane
            Accessible.name: "Corvanell AI"
            Label {
                anchors.centerIn: parent
                text: "Corvanell AI"
                font.pixelSize: 28
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
