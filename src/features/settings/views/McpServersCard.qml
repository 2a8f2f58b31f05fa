import QtQuick
import QtQuick.Layouts
import Corvanell

// The MCP servers card. No server can be configured in this build (the
// connection manager keeps none yet), so it lists none and offers only the
// catalogue.
SettingsCard {
    id: card
    Accessible.role: Accessible.Grouping
    Accessible.name: "MCP Servers"

    SettingsRow {
        Layout.fillWidth: true
        iconName: "bag"
        title: "Browse catalogue"
        subtitle: "Notion, Linear, GitHub, Stripe and more \u2014 pre-filled connect dialogs."
        chevron: true
        onClicked: App.push("/integrations/mcp")
    }
}
