pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanell.shared.qml
import Corvanell
import Corvanell.features.agent_personas
import Corvanell.features.agents
import Corvanell.features.permissions
import Corvanell.features.skills
import Corvanell.features.voice

// One agent's settings page: the header with photo, name and role, then
// the model, persona, tools, skills, permissions, delegation, cost caps,
// browser, voice and publishing sections. Everything shown is the stored
// agent; every change is saved at once.
Page {
    id: screen
    objectName: "agentDetailScreen"
    property string agentId: ""
    readonly property alias model: vm
    readonly property alias personaPicker: picker
    readonly property alias voicePicker: voicePicker
    readonly property alias textPrompt: prompt
    readonly property alias photoSheet: photoSheet
    readonly property alias ruleSheet: ruleSheet
    readonly property alias scroller: scroller
    readonly property color grey: "#868E96"
    background: Rectangle { color: Theme.pageBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: "Agent settings"

    AgentDetailViewModel {
        id: vm
        agentId: screen.agentId
    }

    // The file the photo dialog hands over ("" when it was closed).
    function photoPicked(url) { vm.pickPhoto(url) }
    function editName() {
        prompt.ask("Rename agent", vm.name, "Name", "", text => vm.rename(text))
    }
    function editRole() {
        prompt.ask("Edit role", vm.role, "Role", "e.g. Scriptwriter, Chief of Staff, Researcher", text => vm.editRole(text))
    }

    TextPromptDialog { id: prompt }

    PersonaPickerDialog {
        id: picker
        agentId: screen.agentId
    }

    VoicePickerDialog {
        id: voicePicker
        onApplied: (voiceName, locale, pitch, rate) => vm.setVoiceOverride(voiceName, locale, pitch, rate)
    }

    RolePickerSheet {
        id: rolePicker
        onPicked: roleId => vm.assignRole(roleId)
    }

    FileDialog {
        id: photoDialog
        title: "Pick from gallery"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: screen.photoPicked(selectedFile)
    }

    // One answer of the photo sheet.
    component Choice: ItemDelegate {
        id: choice
        property string iconName: ""
        signal chosen()
        Layout.fillWidth: true
        onClicked: chosen()
        contentItem: Row {
            spacing: 14
            AgentSettingsIcon { name: choice.iconName; size: 20; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: choice.Accessible.name
                color: Theme.onSurface
                font: Theme.textFont("bodyLarge")
            }
        }
        Accessible.role: Accessible.Button
        Accessible.onPressAction: choice.chosen()
    }

    BottomSheet {
        id: photoSheet
        title: "Change photo"
        Choice {
            iconName: "image"
            Accessible.name: "Pick from gallery"
            onChosen: { photoSheet.close(); photoDialog.open() }
        }
        Choice {
            iconName: "camera"
            Accessible.name: "Take a photo"
            onChosen: { photoSheet.close(); vm.takePhoto() }
        }
        Choice {
            visible: vm.photo.length > 0
            iconName: "trash"
            Accessible.name: "Remove photo"
            onChosen: { photoSheet.close(); vm.removePhoto() }
        }
    }

    AddDelegationRuleSheet {
        id: ruleSheet
        targets: vm.targets
        onSaved: (targetId, taskTypes, approval) => vm.addRule(targetId, taskTypes, approval)
    }

    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8 + App.menuButtonInset
            anchors.rightMargin: 8
            AppButton {
                variant: "icon"
                label: "\u2190"
                glyphSize: 20
                tint: Theme.onSurface
                callback: function() { App.smartBack("/agents") }
                ToolTip.text: "Back"
                ToolTip.visible: hovered
                Accessible.name: "Back"
            }
            Text {
                objectName: "agentTitle"
                Layout.fillWidth: true
                text: vm.found ? vm.name : "Agent"
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppButton {
                visible: vm.found
                variant: "icon"
                label: "Open chat"
                callback: function() { vm.openChat() }
                ToolTip.text: "Open chat"
                ToolTip.visible: hovered
                contentItem: Item {
                    implicitWidth: 20
                    implicitHeight: 20
                    AgentSettingsIcon { anchors.centerIn: parent; name: "chat"; size: 20; color: Theme.onSurface }
                }
            }
        }
    }

    Text {
        anchors.centerIn: parent
        visible: !vm.found
        text: "Agent not found"
        font: Theme.textFont("bodyLarge")
        color: Theme.onSurface
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Flickable {
        id: scroller
        objectName: "agentDetailScroller"
        anchors.fill: parent
        visible: vm.found
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 16 + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(scroller.width - 32, 720)
            spacing: 24

            // ---- Header: photo, name and role.
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Item {
                    implicitWidth: 64
                    implicitHeight: 64
                    Accessible.role: Accessible.Button
                    Accessible.name: "Change photo"
                    Accessible.onPressAction: photoSheet.open()
                    ToolTip.text: "Change photo"
                    ToolTip.visible: photoHover.hovered
                    HoverHandler { id: photoHover }
                    TapHandler { onTapped: photoSheet.open() }
                    AvatarWidget {
                        objectName: "agentAvatar"
                        size: 64
                        name: vm.name
                        photo: vm.photo
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 22
                        height: 22
                        radius: 11
                        color: Theme.primary
                        border.color: Theme.cardColor
                        border.width: 2
                        AgentSettingsIcon {
                            anchors.centerIn: parent
                            name: "camera"
                            size: 13
                            color: "white"
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        spacing: 6
                        Accessible.role: Accessible.Button
                        Accessible.name: "Rename " + vm.name
                        Accessible.onPressAction: screen.editName()
                        TapHandler { onTapped: screen.editName() }
                        Text {
                            objectName: "agentName"
                            text: vm.name
                            textFormat: Text.PlainText
                            font: Theme.textFont("headlineSmall")
                            color: Theme.textColors.headlineSmall
                        }
                        Text {
                            text: "\u270E"
                            font.pixelSize: 16
                            color: screen.grey
                        }
                    }
                    Text {
                        objectName: "agentRole"
                        Layout.fillWidth: true
                        text: vm.role.length > 0 ? vm.role : "Tap to add a role"
                        textFormat: Text.PlainText
                        font.italic: vm.role.length === 0
                        font.pixelSize: 14
                        color: screen.grey
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Button
                        Accessible.name: vm.role.length > 0 ? "Edit role " + vm.role : "Tap to add a role"
                        Accessible.onPressAction: screen.editRole()
                        TapHandler { onTapped: screen.editRole() }
                    }
                }
            }

            // ---- Role migration banner (no gap before the model section).
            Rectangle {
                objectName: "roleBanner"
                Layout.fillWidth: true
                Layout.bottomMargin: -8
                visible: vm.showsRoleBanner
                implicitHeight: bannerRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0xFD / 255, 0xCB / 255, 0x6E / 255, 0.12)
                Accessible.role: Accessible.Button
                Accessible.name: vm.roleBannerText
                Accessible.onPressAction: screen.openBannerRolePicker()
                TapHandler { onTapped: screen.openBannerRolePicker() }
                RowLayout {
                    id: bannerRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    AgentSettingsIcon { name: "warning"; color: "#FDCB6E"; size: 20 }
                    Text {
                        Layout.fillWidth: true
                        text: vm.roleBannerText
                        wrapMode: Text.WordWrap
                        color: Theme.onSurface
                        font: Theme.textFont("bodyMedium")
                    }
                    AgentSettingsIcon { name: "chevron"; color: screen.grey }
                }
            }

            // ---- Model.
            SectionCard {
                title: "Model"
                subtitle: "Which LLM powers this agent."
                AppComboBox {
                    id: modelBox
                    objectName: "modelPicker"
                    Layout.fillWidth: true
                    model: vm.models
                    textRole: "displayName"
                    valueRole: "id"
                    currentIndex: vm.modelIndex
                    displayText: vm.modelSummary
                    onActivated: index => vm.setModel(vm.models.get(index).id)
                    Accessible.name: "Model"
                    // Two lines a model: its name, and its provider and tagline in grey.
                    delegate: ItemDelegate {
                        id: modelRow
                        required property int index
                        required property string displayName
                        required property string provider
                        required property string tagline
                        width: modelBox.width
                        highlighted: modelBox.highlightedIndex === index
                        leftPadding: 14
                        rightPadding: 14
                        Accessible.role: Accessible.ListItem
                        Accessible.name: displayName
                        background: Rectangle {
                            color: modelRow.highlighted || modelRow.hovered
                                   ? Theme.withOpacity(Theme.primary, Theme.dark ? 0.16 : 0.10) : "transparent"
                        }
                        contentItem: ColumnLayout {
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: modelRow.displayName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.textFont("bodyLarge")
                                color: modelBox.currentIndex === modelRow.index ? Theme.primary : Theme.textColors.bodyLarge
                            }
                            Text {
                                Layout.fillWidth: true
                                text: modelRow.provider + " · " + modelRow.tagline
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: "#868E96"
                            }
                        }
                    }
                }
            }

            // ---- Persona.
            SectionCard {
                title: "Persona"
                Text {
                    objectName: "personaName"
                    Layout.fillWidth: true
                    text: vm.personaTitle
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 15
                    color: Theme.onSurface
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    opacity: 0.7
                    text: vm.personaDescription
                    textFormat: Text.PlainText
                    color: Theme.onSurface
                    wrapMode: Text.WordWrap
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: vm.personaExample.length > 0
                    implicitHeight: example.implicitHeight + 16
                    radius: 8
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.06)
                    Text {
                        id: example
                        x: 10
                        y: 8
                        width: parent.width - 20
                        text: vm.personaExample
                        textFormat: Text.PlainText
                        font.italic: true
                        opacity: 0.7
                        color: Theme.onSurface
                        wrapMode: Text.WordWrap
                    }
                }
                // The voice in effect.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: voiceRow.implicitHeight + 16
                    radius: 8
                    color: Qt.rgba(0.424, 0.361, 0.906, 0.06)
                    RowLayout {
                        id: voiceRow
                        x: 10
                        y: 8
                        width: parent.width - 20
                        spacing: 8
                        AgentSettingsIcon { name: "speaker"; color: Theme.onSurface }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                objectName: "voiceName"
                                text: vm.voiceName
                                textFormat: Text.PlainText
                                font.weight: Font.DemiBold
                                color: Theme.onSurface
                            }
                            Text {
                                visible: vm.voiceCaption.length > 0
                                text: vm.voiceCaption
                                font.pixelSize: 11
                                opacity: 0.6
                                color: Theme.onSurface
                            }
                        }
                        AppButton {
                            visible: vm.hasVoiceOverride
                            variant: "icon"
                            label: "Reset to inherited voice"
                            callback: function() { vm.clearVoiceOverride() }
                            ToolTip.text: "Reset to inherited voice"
                            ToolTip.visible: hovered
                            contentItem: Item {
                                implicitWidth: 16
                                implicitHeight: 16
                                AgentSettingsIcon { anchors.centerIn: parent; name: "reset"; size: 16 }
                            }
                        }
                        AppButton {
                            label: "Change voice"
                            variant: "text"
                            callback: function() { screen.openVoicePicker() }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    AppButton {
                        label: "Self-notes"
                        variant: "text"
                        callback: function() { vm.openSelfNotes() }
                    }
                    Item { Layout.fillWidth: true }
                    AppButton {
                        objectName: "choosePersona"
                        label: vm.personaButton
                        variant: "text"
                        callback: function() { picker.show(vm.personaId) }
                    }
                }
            }

            // ---- Tools.
            SectionCard {
                title: "Tools"
                subtitle: "Capabilities this agent can use during conversations."
                Rectangle {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    implicitHeight: roleRow.implicitHeight + 24
                    radius: 12
                    color: "#F1F3F5"
                    RowLayout {
                        id: roleRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10
                        AgentSettingsIcon {
                            objectName: "roleIcon"
                            size: 22
                            name: ({ person: "person", edit_note: "pencil", mail: "mail", event: "event",
                                     checklist: "checklist", science: "science", code: "code", groups: "groups",
                                     smart_toy: "robot", tune: "tune" })[vm.roleIcon] || "robot"
                            color: "#6C5CE7"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "roleLine"
                                text: vm.roleLine
                                font.weight: Font.DemiBold
                                color: "#212529"
                            }
                            Text {
                                Layout.fillWidth: true
                                text: vm.roleDetail
                                font.pixelSize: 12
                                color: screen.grey
                                wrapMode: Text.WordWrap
                            }
                        }
                        // The panel is light in both themes: the accent violet.
                        AppButton {
                            label: vm.hasRole ? "Reassign" : "Assign role"
                            variant: "text"
                            tint: "#6C5CE7"
                            callback: function() { screen.openRolePicker() }
                        }
                    }
                }
                Repeater {
                    model: vm.tools
                    delegate: SettingSwitch {
                        required property string toolId
                        required property string displayName
                        required property string description
                        required property bool on
                        title: displayName
                        subtitle: description
                        checked: on
                        onToggled: vm.toggleTool(toolId)
                    }
                }
            }

            // ---- Skills.
            SectionCard {
                title: "Agent skills"
                subtitle: vm.skillsSubtitle
                Text {
                    Layout.fillWidth: true
                    visible: vm.skills.count === 0
                    text: "No skills are installed on this device yet."
                    color: screen.grey
                    wrapMode: Text.WordWrap
                }
                Repeater {
                    model: vm.skills
                    delegate: ColumnLayout {
                        id: skillLine
                        required property string skillId
                        required property string displayName
                        required property string description
                        required property string heading
                        required property bool granted
                        required property bool custom
                        required property string tokens
                        Layout.fillWidth: true
                        spacing: 0
                        // The category's grey heading, above its first skill.
                        Text {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            visible: skillLine.heading !== ""
                            text: skillLine.heading
                            color: screen.grey
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            CheckBox {
                                id: skillRow
                                Layout.fillWidth: true
                                text: skillLine.displayName
                                checked: skillLine.granted
                                onToggled: vm.setSkillGranted(skillLine.skillId, checked)
                                ToolTip.text: skillLine.tokens
                                ToolTip.visible: hovered && !skillLine.custom
                                Accessible.role: Accessible.CheckBox
                                Accessible.name: skillLine.displayName
                            }
                            Rectangle {
                                visible: skillLine.custom
                                radius: 6
                                color: Qt.rgba(0x6C / 255, 0x5C / 255, 0xE7 / 255, 0.12)
                                implicitWidth: customBadge.implicitWidth + 12
                                implicitHeight: customBadge.implicitHeight + 4
                                Text {
                                    id: customBadge
                                    anchors.centerIn: parent
                                    text: "Custom"
                                    font.pixelSize: 11
                                    color: "#6C5CE7"
                                    Accessible.ignored: true
                                }
                            }
                            AppButton {
                                visible: skillLine.custom
                                label: "\u22EE"
                                variant: "icon"
                                tint: "#495057"
                                callback: function() { skillMenu.open() }
                                ToolTip.text: "Manage custom skill"
                                ToolTip.visible: hovered
                                Accessible.name: "Manage custom skill " + skillLine.displayName
                                Menu {
                                    id: skillMenu
                                    MenuItem {
                                        text: "Edit"
                                        Accessible.name: text
                                        onTriggered: skillEditor.show(skillLine.skillId)
                                    }
                                    MenuItem {
                                        text: "Delete"
                                        Accessible.name: text
                                        onTriggered: skillDeleteConfirm.ask(skillLine.skillId, skillLine.displayName)
                                    }
                                }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.leftMargin: 40
                            visible: text !== ""
                            text: skillLine.description
                            color: screen.grey
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                }
                AppButton {
                    objectName: "createCustomSkill"
                    label: "+  Create custom skill"
                    variant: "text"
                    callback: function() { skillEditor.show("") }
                    Accessible.name: "Create custom skill"
                }
                CustomSkillEditor { id: skillEditor; objectName: "customSkillEditor" }
            }

            // ---- Permissions.
            SectionCard {
                title: "Permissions"
                subtitle: "What this agent is allowed to do without asking you first."
                Repeater {
                    model: [
                        { flag: "canSendMessages", title: "Send messages", subtitle: "Email, Slack, WhatsApp, etc." },
                        { flag: "canModifyFiles", title: "Modify files", subtitle: "Create, edit, delete in connected apps." },
                        { flag: "canSpendMoney", title: "Spend money", subtitle: "Trigger paid actions or purchases." },
                        { flag: "canDelegate", title: "Delegate to other agents", subtitle: "Hand tasks to teammates." }
                    ]
                    delegate: SettingSwitch {
                        required property var modelData
                        title: modelData.title
                        subtitle: modelData.subtitle
                        checked: vm.permissions[modelData.flag] === true
                        onToggled: on => vm.setPermission(modelData.flag, on)
                    }
                }
            }

            // ---- Delegation.
            SectionCard {
                title: "Delegation"
                subtitle: "Teammates this agent can hand work to."
                Text {
                    Layout.fillWidth: true
                    visible: vm.rules.count === 0
                    text: "No delegation rules yet. This agent can't hand off work."
                    color: screen.grey
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Repeater {
                    model: vm.rules
                    delegate: RowLayout {
                        id: ruleRow
                        required property string targetId
                        required property string name
                        required property string photo
                        required property string subtitle
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                        spacing: 12
                        Accessible.role: Accessible.ListItem
                        Accessible.name: name + ": " + subtitle
                        AvatarWidget {
                            size: 36
                            name: ruleRow.name === "Unknown agent" ? "?" : ruleRow.name
                            photo: ruleRow.photo
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { text: ruleRow.name; textFormat: Text.PlainText; color: Theme.onSurface; font.pixelSize: 15 }
                            Text { text: ruleRow.subtitle; textFormat: Text.PlainText; color: screen.grey; font.pixelSize: 12 }
                        }
                        AppButton {
                            variant: "icon"
                            label: "Remove rule for " + ruleRow.name
                            callback: function() { vm.removeRule(ruleRow.targetId) }
                            contentItem: Item {
                                implicitWidth: 20
                                implicitHeight: 20
                                AgentSettingsIcon { anchors.centerIn: parent; name: "trash" }
                            }
                        }
                    }
                }
                AppButton {
                    Layout.topMargin: 8
                    label: "+ Add delegation rule"
                    Accessible.name: "Add delegation rule"
                    outlined: true
                    enabled: vm.targets.count > 0
                    callback: function() { ruleSheet.show() }
                }
            }

            // ---- Cost caps.
            SectionCard {
                title: "Cost caps"
                subtitle: "Block this agent from making LLM calls when it hits these limits. Daily and monthly caps are independent — whichever is closer to its limit wins."
                SettingSwitch {
                    title: "Monthly cap"
                    subtitle: "Resets on the 1st of each month."
                    checked: vm.capped
                    onToggled: on => vm.setCapped(on)
                }
                Text {
                    objectName: "monthlyAmount"
                    visible: vm.capped
                    text: "$" + Math.round(vm.capValue) + " / month"
                    color: Theme.onSurface
                    font.weight: Font.DemiBold
                }
                CapSlider {
                    objectName: "monthlySlider"
                    visible: vm.capped
                    name: "Monthly cap amount"
                    from: 1
                    to: 500
                    stepSize: 9.98
                    value: vm.capValue
                    onDragged: v => vm.dragCap(v)
                    onReleased: v => vm.releaseCap(v)
                }
                Item { implicitHeight: 8 }
                SettingSwitch {
                    title: "Daily cap"
                    subtitle: "Resets every day at midnight."
                    checked: vm.dailyCapped
                    onToggled: on => vm.setDailyCapped(on)
                }
                Text {
                    objectName: "dailyAmount"
                    visible: vm.dailyCapped
                    text: "$" + Math.round(vm.dailyValue) + " / day"
                    color: Theme.onSurface
                    font.weight: Font.DemiBold
                }
                CapSlider {
                    objectName: "dailySlider"
                    visible: vm.dailyCapped
                    name: "Daily cap amount"
                    from: 1
                    to: 50
                    stepSize: 1
                    value: vm.dailyValue
                    onDragged: v => vm.dragDailyCap(v)
                    onReleased: v => vm.releaseDailyCap(v)
                }
                ColumnLayout {
                    objectName: "budgetProgress"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: vm.budgetShown
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            objectName: "budgetSpent"
                            Layout.fillWidth: true
                            text: vm.budgetSpent
                            color: Theme.onSurface
                        }
                        Text {
                            objectName: "budgetStatus"
                            text: vm.budgetStatus
                            color: vm.budgetColor
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 6
                        radius: 3
                        color: Qt.rgba(0x86 / 255, 0x8E / 255, 0x96 / 255, 0.15)
                        Rectangle {
                            width: parent.width * vm.budgetFill
                            height: parent.height
                            radius: 3
                            color: vm.budgetColor
                        }
                    }
                }
            }

            // ---- Browser: shows the shared browser above every page.
            SectionCard {
                title: "Browser"
                subtitle: "Open the shared browser. Any agent can drive it."
                AppButton {
                    Layout.fillWidth: true
                    label: "Open browser"
                    outlined: true
                    callback: function() { App.browserVisible = true }
                }
            }

            // ---- Voice: spoken replies (in the voice above), or why voice is unavailable.
            SectionCard {
                title: "Voice"
                subtitle: "Speak agent replies out loud via TTS."
                VoiceSettingsModel { id: voiceSettings }
                SettingSwitch {
                    enabled: voiceSettings.available
                    title: "Speak replies"
                    subtitle: voiceSettings.available ? "Replies are read aloud when they finish."
                                                      : voiceSettings.unavailableText
                    checked: voiceSettings.available && voiceSettings.speakReplies
                    onToggled: function(on) { voiceSettings.setSpeakReplies(on) }
                }
            }

            // ---- Publishing, for owners and admins only.
            SectionCard {
                visible: vm.canPublish
                title: "Share with team"
                subtitle: "Snapshot this agent's config as a reusable template. This doesn't create a new agent — your teammates will see the template in the gallery and can add it to Corvanell themselves."
                AppButton {
                    Layout.fillWidth: true
                    label: "Share with team as template"
                    outlined: true
                    callback: function() { screen.share() }
                }
            }
        }
    }

    Popup {
        id: duplicateConfirm
        parent: T.Overlay.overlay
        modal: true
        width: Math.min(440, (parent ? parent.width : 440) - 32)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 3 : 0
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            Accessible.role: Accessible.Dialog
            Accessible.name: "Near-duplicate template?"
            Text {
                text: "Near-duplicate template?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.onSurface
                text: "This agent was cloned from a template. Sharing it again will create another template with a very similar config — your team gallery may end up with duplicates.\n\nShare anyway?"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AppButton {
                    label: "Cancel"
                    variant: "text"
                    callback: function() { duplicateConfirm.close() }
                }
                AppButton {
                    label: "Share anyway"
                    callback: function() { duplicateConfirm.close(); vm.publish() }
                }
            }
        }
    }

    Popup {
        id: skillDeleteConfirm
        property string skillId
        property string displayName
        function ask(id, name) {
            skillId = id
            displayName = name
            open()
        }
        parent: T.Overlay.overlay
        modal: true
        width: Math.min(440, (parent ? parent.width : 440) - 32)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 3 : 0
        padding: 24
        background: Rectangle { radius: 16; color: Theme.cardColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            Accessible.role: Accessible.Dialog
            Accessible.name: "Delete this custom skill?"
            Text {
                text: "Delete this custom skill?"
                font: Theme.textFont("titleLarge")
                color: Theme.textColors.titleLarge
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.onSurface
                text: skillDeleteConfirm.displayName + " will be removed from every agent that has it installed."
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AppButton {
                    label: "Cancel"
                    variant: "text"
                    callback: function() { skillDeleteConfirm.close() }
                }
                AppButton {
                    label: "Delete"
                    fill: "#E17055"
                    callback: function() {
                        skillDeleteConfirm.close()
                        vm.deleteCustomSkill(skillDeleteConfirm.skillId)
                    }
                }
            }
        }
    }

    function share() {
        if (vm.clonedFromTemplate) duplicateConfirm.open()
        else vm.publish()
    }
    function openVoicePicker() {
        const start = Object.assign({}, vm.voiceStart)
        voicePicker.show("Voice for " + vm.name, start.voiceName, start.locale, start.pitch, start.rate)
    }
    function openRolePicker() {
        rolePicker.title = "Reassign role"
        rolePicker.subtitle = "Swap the current role to change this agent's tool set. Custom tweaks will be overwritten."
        rolePicker.show(vm.roleTemplateId)
    }
    function openBannerRolePicker() {
        rolePicker.title = "Pick a role to focus this agent"
        rolePicker.subtitle = "This agent has " + vm.toolCount + " tools enabled, which can overwhelm the model. Assigning a role replaces them with a curated subset."
        rolePicker.show("")
    }
}
