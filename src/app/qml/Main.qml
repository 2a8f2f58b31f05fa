import QtQuick
import Corvanell

Window {
    id: window
    width: 1100
    height: 760
    visible: true
    title: "Corvanell AI"
    // What shows where the view has not drawn yet (while a resize settles).
    color: app.backgroundColor

    // Sized by the window's own size, which it has from the start: the view
    // is laid out once as it is created, not at a zero size and again when
    // the platform's first resize arrives.
    CorvanellApp {
        id: app
        anchors.fill: undefined
        width: window.width
        height: window.height
    }
}
