import QtQuick
import Corvanell.shared.qml

// The logo at a size, without a tint.
SolvaneLogo {}
