import QtQuick
import Corvanell.shared.qml

Text {
    property real spacingBase: 11
    text: "Welcome".toUpperCase()
    font: Theme.font("eyebrow", 0, 0.22 * spacingBase)
    color: Theme.textOnDarkMuted
    Accessible.role: Accessible.StaticText
    Accessible.name: "Welcome"
}
