import QtQuick
import QtQuick.Layouts
import Corvanell.shared.qml
import Corvanell.features.settings

// The OAuth diagnostics card: for each integration app with a client id, the
// scopes its stored token grants and a forced new authorisation.
SettingsCard {
    id: card
    readonly property alias model: vm
    padding: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: "OAuth Diagnostics"

    OAuthDiagnosticsModel { id: vm }

    Text {
        visible: !vm.googleConfigured && !vm.microsoftConfigured
        Layout.fillWidth: true
        text: "No OAuth credentials configured. Supply the Google or Microsoft client id as a build-time configuration value, or enter it in the Integrations screen."
        wrapMode: Text.WordWrap
        font: Theme.textFont("bodySmall")
        color: "#868E96"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    OAuthTokenRow {
        visible: vm.microsoftConfigured
        Layout.fillWidth: true
        label: "Microsoft"
        iconName: "building"
        scopes: vm.microsoftScopes
        loading: vm.loading
        onReauthorize: vm.forceReauth("microsoft")
    }
    SettingsDivider {
        visible: vm.microsoftConfigured && vm.googleConfigured
        Layout.topMargin: 12
        Layout.bottomMargin: 12
    }
    OAuthTokenRow {
        visible: vm.googleConfigured
        Layout.fillWidth: true
        label: "Google"
        iconName: "google"
        scopes: vm.googleScopes
        loading: vm.loading
        onReauthorize: vm.forceReauth("google")
    }
}
