import QtQuick

Window {
    id: window
    width: 1100
    height: 760
    visible: true
    title: "Corvanell AI"

    CorvanellApp {}
}
