import QtQuick
import QtQuick.Templates as T
import Corvanell.shared.qml

// The app's on/off switch: a rounded track in the theme's primary colour
// when on, an outlined one with a smaller grey knob when off. `text`, when
// given, is drawn before the track; it is the switch's name either way
// (set `Accessible.name` for a switch without visible text).
T.Switch {
    id: control
    readonly property color onTrack: Theme.primary
    readonly property color offOutline: Theme.dark ? Theme.textOnDarkMuted : Theme.textFaint

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 12
    opacity: enabled ? 1 : 0.38
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: { control.toggle(); control.toggled() }
    Accessible.onPressAction: { control.toggle(); control.toggled() }

    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 26
        x: control.text ? control.width - width - control.rightPadding
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? control.onTrack : "transparent"
        border.width: control.checked ? 0 : 2
        border.color: control.offOutline

        // Focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.inputFocusedBorder
            visible: control.visualFocus
        }
        Rectangle {
            readonly property real size: control.checked || control.pressed ? 18 : 12
            width: size
            height: size
            radius: size / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : 7
            color: control.checked ? Theme.onPrimary : control.offOutline
            Behavior on x { enabled: !control.pressed; NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: control.text ? control.indicator.width + control.spacing : 0
        text: control.text
        visible: control.text.length > 0
        textFormat: Text.PlainText
        font: Theme.textFont("bodyLarge")
        color: Theme.textColors.bodyLarge
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
