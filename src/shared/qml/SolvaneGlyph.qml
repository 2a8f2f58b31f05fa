import QtQuick

// The logo at a size, without a tint.
SolvaneLogo {}
