import QtQuick

Window {
    id: window
    width: 1100
    height: 760
    visible: true
    title: "Corvanell AI"

    // Sized by the window's own size, which it has from the start: the view
    // is laid out once as it is created, not at a zero size and again when
    // the platform's first resize arrives.
    CorvanellApp {
        anchors.fill: undefined
        width: window.width
        height: window.height
    }
}
