import QtQuick

// Violet scrim that keeps text readable over the backdrop.
Rectangle {
    gradient: Gradient {
        GradientStop { position: 0.0; color: Qt.rgba(0x2B / 255, 0x1C / 255, 0x8F / 255, 0.20) }
        GradientStop { position: 0.4; color: Qt.rgba(0x2B / 255, 0x1C / 255, 0x8F / 255, 0.05) }
        GradientStop { position: 1.0; color: Qt.rgba(0x2B / 255, 0x1C / 255, 0x8F / 255, 0.30) }
    }
}
