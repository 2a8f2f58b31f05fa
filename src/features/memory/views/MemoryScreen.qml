pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell.features.memory

// What the system remembers for one agent: the agent picker, then four tabs
// (Identity, History, Skills, User Model) with their actions and dialogs.
Rectangle {
    id: screen
    readonly property alias model: vm
    readonly property alias tabs: tabBar
    readonly property bool menuShown: App.widthClass(width) < 2
    readonly property color muted: "#868E96"
    readonly property color warning: Theme.error
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "Memory"

    MemoryScreenModel {
        id: vm
        onExportReady: (json) => {
            exportDialog.json = json
            exportDialog.open()
        }
    }

    Rectangle {
        id: appBar
        width: parent.width
        height: 64
        z: 1
        color: Theme.topBarBackground
        SelfNotesIconButton {
            id: backButton
            x: screen.menuShown ? 60 : 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            iconName: "back"
            tip: "Back"
            tint: Theme.topBarForeground
            onClicked: vm.back()
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Memory"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    ColumnLayout {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: 0

        // The agent picker.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            BusyIndicator {
                anchors.centerIn: parent
                width: 24; height: 24
                visible: vm.agentsState === "loading"
                running: visible
                Accessible.name: "Loading agents"
            }
            Text {
                anchors.fill: parent
                anchors.margins: 16
                verticalAlignment: Text.AlignVCenter
                visible: vm.agentsState === "failed" || vm.agentsState === "empty"
                text: vm.agentsState === "failed" ? "Could not load agents: " + vm.agentsError
                                                    : "Create an agent first to inspect its memory."
                color: vm.agentsState === "failed" ? screen.warning : screen.muted
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: vm.agentsState === "ready"
                spacing: 8
                Text { text: "Agent: "; font: Theme.textFont("labelLarge"); color: Theme.onSurface; Accessible.ignored: true }
                ComboBox {
                    id: picker
                    Layout.fillWidth: true
                    model: vm.agents
                    textRole: "label"
                    valueRole: "id"
                    currentIndex: vm.selectedIndex
                    Accessible.name: "Agent"
                    onActivated: (index) => vm.selectAgent(picker.valueAt(index))
                }
            }
        }

        TabBar {
            id: tabBar
            Layout.fillWidth: true
            Accessible.name: "Memory sections"
            Repeater {
                model: ["Identity", "History", "Skills", "User Model"]
                TabButton {
                    required property string modelData
                    text: modelData
                    Accessible.name: modelData
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex
            TabPage {
                NoAgent { visible: vm.selectedAgentId === ""; text: "Pick an agent to view its memory." }
                RowLayout {
                    visible: vm.selectedAgentId !== ""
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: "Structured facts injected into every chat turn."
                        wrapMode: Text.WordWrap
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    SelfNotesIconButton { iconName: "refresh"; tip: "Refresh from cloud"; onClicked: vm.refreshIdentity() }
                    TextAction { label: "Forget about me"; iconName: "trash"; tint: screen.warning; onClicked: forgetDialog.open() }
                }
                Rectangle {
                    visible: vm.selectedAgentId !== "" && vm.migrationKind !== ""
                    Layout.fillWidth: true
                    implicitHeight: bannerText.implicitHeight + 20
                    radius: 10
                    color: vm.migrationKind === "done" ? Qt.rgba(0.18, 0.62, 0.27, 0.12) : Qt.rgba(0.9, 0.2, 0.2, 0.12)
                    Text {
                        id: bannerText
                        anchors.fill: parent
                        anchors.margins: 10
                        text: vm.migrationText
                        wrapMode: Text.WordWrap
                        color: vm.migrationKind === "done" ? Theme.onSurface : screen.warning
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Spinner { visible: vm.selectedAgentId !== "" && vm.factsState === "loading" }
                MemoryEmptyMessage {
                    Layout.fillWidth: true
                    visible: vm.selectedAgentId !== "" && vm.factsState !== "loading" && vm.factsState !== "ready"
                    text: vm.factsText
                }
                // The rows stay while a reload runs (hidden), so the cards of
                // facts that stay are kept.
                Repeater {
                    model: vm.facts
                    delegate: ItemCard {
                        id: fact
                        required property var model
                        visible: vm.selectedAgentId !== "" && vm.factsState === "ready"
                        title: fact.model.content
                        subtitle: fact.model.subtitle
                        onDeleteRequested: vm.deleteFact(fact.model.id)
                    }
                }
                Rectangle { visible: vm.selectedAgentId !== ""; Layout.fillWidth: true; height: 1; color: Theme.cardBorderColor }
                ButtonBase {
                    id: legacyRow
                    visible: vm.selectedAgentId !== "" && vm.legacyTitle !== ""
                    Layout.fillWidth: true
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: vm.legacyTitle
                    Accessible.onPressAction: legacyRow.clicked()
                    onClicked: legacySheet.open()
                    contentItem: ColumnLayout {
                        spacing: 2
                        Text { text: vm.legacyTitle; font: Theme.textFont("titleSmall"); color: Theme.onSurface }
                        Text { text: "Stored on this device only. Will migrate to the cloud automatically."; font: Theme.textFont("bodySmall"); color: screen.muted }
                    }
                    background: Rectangle { radius: 8; color: legacyRow.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent" }
                }
            }
            TabPage {
                NoAgent { visible: vm.selectedAgentId === ""; text: "Pick an agent to search its history." }
                MemorySwitchRow {
                    visible: vm.selectedAgentId !== ""
                    Layout.fillWidth: true
                    title: "Pause saving new chat turns"
                    subtitle: vm.indexingPaused
                              ? "New conversations will not be added to memory. Existing memory is still searchable below — use \"Forget about me\" on the Identity tab to wipe it."
                              : "New conversations are saved to the memory service so this agent can recall them later. Turn this on to pause saving."
                    checked: vm.indexingPaused
                    onToggled: (value) => vm.setIndexingPaused(value)
                }
                ButtonBase {
                    id: backfillRow
                    visible: vm.selectedAgentId !== ""
                    enabled: !vm.backfillRunning
                    Layout.fillWidth: true
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Index past chat history"
                    Accessible.onPressAction: backfillRow.clicked()
                    onClicked: vm.backfill()
                    contentItem: RowLayout {
                        spacing: 12
                        Item {
                            implicitWidth: 24; implicitHeight: 24
                            SelfNotesIcon { anchors.centerIn: parent; visible: !vm.backfillRunning; name: "refresh"; color: Theme.primary }
                            BusyIndicator { anchors.fill: parent; visible: vm.backfillRunning; running: visible; Accessible.name: "Indexing" }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { Layout.fillWidth: true; text: "Index past chat history"; font: Theme.textFont("titleSmall"); color: Theme.onSurface }
                            Text {
                                Layout.fillWidth: true
                                text: "Send every prior message in this chat to Mem0 so it becomes searchable. Safe to tap more than once — Mem0 dedupes."
                                wrapMode: Text.WordWrap
                                font: Theme.textFont("bodySmall")
                                color: screen.muted
                            }
                        }
                    }
                    background: Rectangle { radius: 8; color: backfillRow.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent" }
                }
                Rectangle { visible: vm.selectedAgentId !== ""; Layout.fillWidth: true; height: 1; color: Theme.cardBorderColor }
                TextField {
                    visible: vm.selectedAgentId !== ""
                    Layout.fillWidth: true
                    placeholderText: "Search past conversations..."
                    text: vm.historyQuery
                    Accessible.name: "Search past conversations"
                    onTextEdited: vm.setHistoryQuery(text)
                }
                Spinner { visible: vm.selectedAgentId !== "" && vm.hitsState === "loading" }
                MemoryEmptyMessage {
                    Layout.fillWidth: true
                    visible: vm.selectedAgentId !== "" && vm.hitsState !== "loading" && vm.hitsState !== "ready"
                    text: vm.hitsText
                }
                Repeater {
                    model: vm.hits
                    delegate: Rectangle {
                        id: hit
                        required property var model
                        visible: vm.selectedAgentId !== "" && vm.hitsState === "ready"
                        Layout.fillWidth: true
                        implicitHeight: hitColumn.implicitHeight + 20
                        radius: 10
                        color: Theme.cardColor
                        border.color: Theme.cardBorderColor
                        Accessible.role: Accessible.ListItem
                        Accessible.name: hit.model.roleLabel + (hit.model.score !== "" ? ", " + hit.model.score : "") + ". " + hit.model.content
                        ColumnLayout {
                            id: hitColumn
                            anchors.fill: parent
                            anchors.margins: 10
                            RowLayout {
                                Layout.fillWidth: true
                                Text {
                                    text: hit.model.roleLabel
                                    font.weight: Font.DemiBold
                                    color: hit.model.role === "user" ? "#1971C2" : (hit.model.role === "agent" ? "#6C5CE7" : "#E67700")
                                }
                                Text { text: hit.model.score; color: screen.muted; font.pixelSize: 12 }
                                Item { Layout.fillWidth: true }
                                Text { text: hit.model.timestamp; color: screen.muted; font.pixelSize: 12 }
                                SelfNotesIconButton { iconName: "trash"; tip: "Forget this excerpt"; onClicked: vm.deleteHit(hit.model.id) }
                            }
                            Text { Layout.fillWidth: true; text: hit.model.content; wrapMode: Text.WordWrap; color: Theme.onSurface }
                        }
                    }
                }
            }
            TabPage {
                NoAgent { visible: vm.selectedAgentId === ""; text: "Pick an agent to view its skills." }
                RowLayout {
                    visible: vm.selectedAgentId !== ""
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: "Procedures the agent has learned from past multi-step tasks. Auto-generated skills appear here after the agent successfully completes a reusable task."
                        wrapMode: Text.WordWrap
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    SelfNotesIconButton { iconName: "refresh"; tip: "Refresh from cloud"; onClicked: vm.refreshSkills() }
                }
                Spinner { visible: vm.selectedAgentId !== "" && vm.skillsState === "loading" }
                MemoryEmptyMessage {
                    Layout.fillWidth: true
                    visible: vm.selectedAgentId !== "" && vm.skillsState !== "loading" && vm.skillsState !== "ready"
                    text: vm.skillsText
                }
                // A rated skill keeps its card, open or closed.
                Repeater {
                    model: vm.skills
                    delegate: Rectangle {
                        id: skill
                        required property var model
                        property bool expanded: false
                        visible: vm.selectedAgentId !== "" && vm.skillsState === "ready"
                        Layout.fillWidth: true
                        implicitHeight: skillColumn.implicitHeight + 20
                        radius: 10
                        color: Theme.cardColor
                        border.color: Theme.cardBorderColor
                        ColumnLayout {
                            id: skillColumn
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 6
                            ButtonBase {
                                id: skillHeader
                                Layout.fillWidth: true
                                Accessible.role: Accessible.Button
                                Accessible.name: skill.model.name + ", " + (skill.model.auto ? "Auto" : "Manual") + ", " + skill.model.scoreText
                                Accessible.onPressAction: skillHeader.clicked()
                                onClicked: skill.expanded = !skill.expanded
                                contentItem: ColumnLayout {
                                    RowLayout {
                                        Text { Layout.fillWidth: true; text: skill.model.name; font: Theme.textFont("titleSmall"); color: Theme.onSurface; elide: Text.ElideRight }
                                        Text { text: skill.model.auto ? "Auto" : "Manual"; color: skill.model.auto ? "#6C5CE7" : "#495057"; font.pixelSize: 12 }
                                        Text {
                                            text: skill.model.scoreText
                                            font.pixelSize: 12
                                            color: skill.model.scoreSign > 0 ? "#2F9E44" : (skill.model.scoreSign < 0 ? "#E03131" : "#868E96")
                                        }
                                    }
                                    Text { visible: skill.model.trigger !== ""; text: skill.model.trigger; color: screen.muted; font.pixelSize: 12 }
                                }
                                background: Item {}
                            }
                            Flow {
                                visible: skill.expanded && skill.model.tools.length > 0
                                Layout.fillWidth: true
                                spacing: 4
                                Repeater {
                                    model: skill.model.tools
                                    delegate: Rectangle {
                                        required property string modelData
                                        radius: 8; color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
                                        implicitWidth: chip.implicitWidth + 12; implicitHeight: chip.implicitHeight + 6
                                        Text { id: chip; anchors.centerIn: parent; text: parent.modelData; font.pixelSize: 11; color: Theme.onSurface }
                                    }
                                }
                            }
                            Text { visible: skill.expanded && skill.model.success !== ""; Layout.fillWidth: true; text: skill.model.success; font.italic: true; wrapMode: Text.WordWrap; color: Theme.onSurface }
                            Rectangle {
                                visible: skill.expanded
                                Layout.fillWidth: true
                                implicitHeight: body.implicitHeight + 16
                                radius: 8
                                color: Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, 0.06)
                                TextEdit { id: body; anchors.fill: parent; anchors.margins: 8; text: skill.model.content; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; color: Theme.onSurface; Accessible.name: "Procedure" }
                            }
                            RowLayout {
                                visible: skill.expanded
                                Layout.fillWidth: true
                                Text { text: skill.model.corrections; color: screen.muted; font.pixelSize: 12 }
                                Item { Layout.fillWidth: true }
                                SelfNotesIconButton { iconName: "check"; tip: "This skill helped"; onClicked: vm.rateSkill(skill.model.id, true) }
                                SelfNotesIconButton { iconName: "close"; tip: "Skill misled the agent"; onClicked: vm.rateSkill(skill.model.id, false) }
                                SelfNotesIconButton {
                                    iconName: "trash"
                                    tip: "Forget this skill"
                                    onClicked: {
                                        forgetSkillDialog.skillId = skill.model.id
                                        forgetSkillDialog.text = "The agent will lose this procedure for \"" + skill.model.name + "\". Cannot be undone."
                                        forgetSkillDialog.open()
                                    }
                                }
                            }
                        }
                    }
                }
            }
            TabPage {
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: "Cross-agent conclusions about you, distilled from recent conversations across every agent. Tap \"Refresh\" to re-run the analysis on your most recent chats."
                        wrapMode: Text.WordWrap
                        color: screen.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    SelfNotesIconButton { iconName: "refresh"; tip: "Reload from cloud"; onClicked: vm.reloadModel() }
                    SelfNotesIconButton { iconName: "edit"; tip: "Export model as JSON"; onClicked: vm.exportModel() }
                    TextAction { label: "Wipe model"; iconName: "trash"; tint: screen.warning; onClicked: wipeModelDialog.open() }
                }
                MemorySwitchRow {
                    Layout.fillWidth: true
                    title: "Pause cross-agent user model"
                    subtitle: vm.userModelPaused
                              ? "Refreshes are blocked AND existing conclusions are no longer injected into agent prompts. The row remains in storage until you tap Wipe."
                              : "Conclusions update on Refresh and feed every agent's prompt. Toggle on to pause both."
                    checked: vm.userModelPaused
                    onToggled: (value) => vm.setUserModelPaused(value)
                }
                ButtonBase {
                    id: refreshRow
                    Layout.fillWidth: true
                    enabled: !vm.userModelRefreshing && !vm.userModelPaused
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Refresh model now"
                    Accessible.onPressAction: refreshRow.clicked()
                    onClicked: vm.refreshModel()
                    contentItem: RowLayout {
                        spacing: 12
                        Item {
                            implicitWidth: 24; implicitHeight: 24
                            SelfNotesIcon { anchors.centerIn: parent; visible: !vm.userModelRefreshing; name: "refresh"; color: refreshRow.enabled ? Theme.primary : screen.muted }
                            BusyIndicator { anchors.fill: parent; visible: vm.userModelRefreshing; running: visible; Accessible.name: "Refreshing" }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { text: "Refresh model now"; font: Theme.textFont("titleSmall"); color: refreshRow.enabled ? Theme.onSurface : screen.muted }
                            Text {
                                Layout.fillWidth: true
                                text: vm.userModelPaused ? "Disabled — turn off the pause toggle above to refresh."
                                                         : "Pulls your last 30 chat turns across every agent and asks Haiku to revise the conclusions. Takes a few seconds."
                                wrapMode: Text.WordWrap
                                font: Theme.textFont("bodySmall")
                                color: screen.muted
                            }
                        }
                    }
                    background: Rectangle { radius: 8; color: refreshRow.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent" }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.cardBorderColor }
                Spinner { visible: vm.modelState === "loading" }
                MemoryEmptyMessage {
                    Layout.fillWidth: true
                    visible: vm.modelState !== "loading" && vm.modelState !== "ready"
                    text: vm.modelText
                }
                Text {
                    visible: vm.modelState === "ready" && vm.modelUpdated !== ""
                    text: vm.modelUpdated
                    color: screen.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Repeater {
                    model: vm.modelSections
                    delegate: Rectangle {
                        id: section
                        required property var model
                        visible: vm.modelState === "ready"
                        Layout.fillWidth: true
                        implicitHeight: sectionColumn.implicitHeight + 20
                        radius: 10
                        color: Theme.cardColor
                        border.color: Theme.cardBorderColor
                        Accessible.role: Accessible.Grouping
                        Accessible.name: section.model.title
                        ColumnLayout {
                            id: sectionColumn
                            anchors.fill: parent
                            anchors.margins: 10
                            Text { text: section.model.title; font: Theme.textFont("titleSmall"); color: Theme.onSurface; Accessible.role: Accessible.Heading; Accessible.name: text }
                            Repeater {
                                model: section.model.items
                                delegate: RowLayout {
                                    id: conclusion
                                    required property var model
                                    Layout.fillWidth: true
                                    Text { Layout.fillWidth: true; text: "• " + conclusion.model.text; wrapMode: Text.WordWrap; color: Theme.onSurface; Accessible.role: Accessible.StaticText; Accessible.name: conclusion.model.text }
                                    SelfNotesIconButton { iconName: "close"; tip: "Dismiss " + conclusion.model.text; onClicked: vm.dismissConclusion(conclusion.model.text, section.model.key) }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    component TabPage: Flickable {
        id: page
        default property alias content: column.data
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            x: Math.max(16, (page.width - width) / 2)
            y: 16
            width: Math.min(760, page.width - 32)
            spacing: 12
        }
    }

    component NoAgent: MemoryEmptyMessage {
        Layout.fillWidth: true
    }

    component Spinner: BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        running: visible
        Accessible.name: "Loading"
    }

    component TextAction: ButtonBase {
        id: action
        property string label
        property string iconName
        property color tint: Theme.primary
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: action.clicked()
        contentItem: Row {
            spacing: 6
            SelfNotesIcon { name: action.iconName; size: 18; color: action.tint; anchors.verticalCenter: parent.verticalCenter }
            Text { text: action.label; color: action.tint; font: Theme.textFont("labelLarge"); anchors.verticalCenter: parent.verticalCenter }
        }
        background: Rectangle { radius: 8; color: action.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent" }
    }

    component ItemCard: Rectangle {
        id: card
        property string title
        property string subtitle
        property string deleteTip: "Delete"
        signal deleteRequested()
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 20
        radius: 10
        color: Theme.cardColor
        border.color: Theme.cardBorderColor
        Accessible.role: Accessible.ListItem
        Accessible.name: subtitle === "" ? title : title + ". " + subtitle
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 10
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text { Layout.fillWidth: true; text: card.title; wrapMode: Text.WordWrap; font: Theme.textFont("bodyMedium"); color: Theme.onSurface; Accessible.ignored: true }
                Text { Layout.fillWidth: true; visible: card.subtitle !== ""; text: card.subtitle; font: Theme.textFont("bodySmall"); color: "#868E96"; Accessible.ignored: true }
            }
            SelfNotesIconButton { iconName: "trash"; tip: card.deleteTip; onClicked: card.deleteRequested() }
        }
    }





    MemoryConfirmDialog {
        id: forgetDialog
        title: "Forget about me?"
        text: "This permanently deletes every fact and chat turn this agent has remembered about you. Cannot be undone."
        confirmLabel: "Yes, forget"
        onConfirmed: vm.forgetAboutMe()
    }
    MemoryConfirmDialog {
        id: forgetSkillDialog
        property string skillId
        title: "Forget this skill?"
        confirmLabel: "Forget"
        onConfirmed: vm.deleteSkill(skillId)
    }
    MemoryConfirmDialog {
        id: wipeModelDialog
        title: "Wipe user model?"
        text: "This deletes every cross-agent conclusion about you. Your chat history and per-agent memories are kept. Cannot be undone."
        confirmLabel: "Wipe"
        onConfirmed: vm.wipeModel()
    }

    // The legacy entries of the agent, in a sheet.
    Popup {
        id: legacySheet
        modal: true
        parent: T.Overlay.overlay
        width: parent ? parent.width : 400
        height: parent ? parent.height * 0.6 : 400
        x: 0
        y: parent ? parent.height - height : 0
        padding: 20
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Accessible.role: Accessible.Dialog
            Accessible.name: "Local memory for this agent"
            Text { text: "Local memory for this agent"; font: Theme.textFont("titleLarge"); color: Theme.textColors.titleLarge; Accessible.role: Accessible.Heading; Accessible.name: text }
            Text {
                Layout.fillWidth: true
                text: "These rows are stored on this device only. They'll migrate to your cloud namespace once the backend is reachable."
                wrapMode: Text.WordWrap
                color: screen.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MemoryEmptyMessage { Layout.fillWidth: true; visible: vm.legacyEntries.count === 0; text: "No legacy local memories for this agent." }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 6
                model: vm.legacyEntries
                delegate: ItemCard {
                    id: entry
                    required property var model
                    required property int index
                    // A removed entry is gone at once, before its card is deleted.
                    visible: entry.index >= 0
                    width: ListView.view.width
                    title: entry.model.content
                    subtitle: entry.model.subtitle
                    onDeleteRequested: vm.deleteLegacy(entry.model.id)
                }
            }
        }
    }

    // The model as JSON, to read or copy.
    Popup {
        id: exportDialog
        property string json
        modal: true
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(600, (parent ? parent.width : 600) - 32)
        padding: 20
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: "User model — JSON export"
            Text { text: "User model — JSON export"; font: Theme.textFont("titleLarge"); color: Theme.textColors.titleLarge; Accessible.role: Accessible.Heading; Accessible.name: text }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(480, jsonText.implicitHeight + 16)
                TextArea { id: jsonText; text: exportDialog.json; readOnly: true; selectByMouse: true; font.family: "monospace"; Accessible.name: "Exported JSON" }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                SettingsButton { label: "Close"; onClicked: exportDialog.close() }
                SettingsButton {
                    label: "Copy to clipboard"
                    filled: true
                    onClicked: {
                        vm.copyToClipboard(exportDialog.json)
                        exportDialog.close()
                    }
                }
            }
        }
    }
}
