import QtQuick
import QtQuick.Templates as T

// A button with the sizing and padding of the basic control style and no
// look of its own: its users give the background and the content. It is
// built on the templates alone, so a screen made of such buttons shows
// without loading a control style.
T.Button {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: padding + 2
    spacing: 6
}
