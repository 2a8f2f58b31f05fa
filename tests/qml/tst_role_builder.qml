import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.features.permissions

// The custom role builder, reached from the role picker's create tile and a
// custom card's menu: by hand, with the designer against a scripted model
// server, and editing.
Item {
    id: root
    width: 1100
    height: 860

    Component {
        id: sheetComponent
        RolePickerSheet {}
    }

    SignalSpy { id: pickedSpy; signalName: "picked" }

    TestCase {
        name: "RoleBuilder"
        when: windowShown

        function init() {
            backend.clearCustomRoles()
            verify(backend.setProviderKey("anthropic", ""))
            verify(backend.setProviderKey("openai", ""))
            verify(backend.setProviderKey("openrouter", ""))
            pickedSpy.clear()
        }

        function cleanupTestCase() {
            backend.setProviderKey("openai", "")
            backend.clearCustomRoles()
            backend.stopLlm()
        }

        function shoot(name) {
            wait(50)
            grabImage(root).save(screenshotDir + "/" + name + ".png")
        }

        // The custom roles the picker lists, as plain objects.
        function customRoles(sheet) {
            const out = []
            const entries = sheet.model.entries
            for (let i = 0; i < entries.count; ++i) {
                const e = entries.get(i)
                if (e.kind === "role" && e.custom) out.push(e)
            }
            return out
        }

        function openSheet() {
            const sheet = createTemporaryObject(sheetComponent, root)
            pickedSpy.target = sheet
            sheet.show("")
            tryVerify(() => sheet.opened)
            return sheet
        }

        // The create tile sits at the end of the list.
        function openCreate(sheet) {
            const list = findChild(sheet.contentItem, "roleList")
            list.positionViewAtEnd()
            let tile = null
            tryVerify(() => { tile = findChild(list, "createCustomRole"); return tile !== null && tile.visible })
            compare(tile.Accessible.name, "Create custom role")
            mouseClick(tile)
            tryVerify(() => sheet.builder.opened)
            return sheet.builder
        }

        // The control, scrolled into the form's view.
        function field(builder, name) {
            // The form lays itself out on the next polish: wait for it so positions are current.
            waitForItemPolished(findChild(builder.contentItem, "builderForm"))
            const item = findChild(builder.contentItem, name)
            const body = findChild(builder.contentItem, "builderBody")
            if (item && body && item !== body) {
                const y = item.mapToItem(body.contentItem, 0, item.height / 2).y
                if (body.contentHeight > body.height)
                    body.contentY = Math.max(0, Math.min(y - body.height / 2, body.contentHeight - body.height))
            }
            return item
        }

        function type(item, text) {
            item.forceActiveFocus()
            item.text = text
        }

        function test_create_by_hand_picks_the_new_role() {
            const sheet = openSheet()
            const builder = openCreate(sheet)
            const vm = builder.model
            compare(vm.name, "")
            compare(vm.iconName, "smart_toy")
            compare(vm.enabledTools.length, 0)
            compare(vm.boundaries, ["", "", ""])
            verify(vm.assistExpanded)
            verify(field(builder, "saveNote").visible)
            verify(!field(builder, "builderSave").enabled)
            compare(field(builder, "builderSave").text, "Create role")
            // No key: the warning shows and nothing offers a generation that could not run.
            verify(field(builder, "noKeyWarning").visible)
            verify(!field(builder, "generateButton").enabled)
            // No tool of the registry is left out but the ones of MCP servers.
            const prefixes = []
            for (let i = 0; i < vm.toolGroups.count; ++i) prefixes.push(vm.toolGroups.get(i).prefix)
            compare(prefixes, ["browser", "calculator", "calendar", "current", "drive", "gmail", "memory", "onedrive",
                               "onenote", "outlook", "planner", "propose", "teams", "todo"])
            findChild(builder.contentItem, "builderBody").contentY = 0
            shoot("role_builder_new")

            type(field(builder, "titleField"), "  Poet  ")
            type(field(builder, "descriptionField"), " Writes verse. ")
            verify(!field(builder, "builderSave").enabled)
            // The tool list scrolls in a box of its own: each box is scrolled into view first.
            for (const tool of ["tool_current_time", "tool_calculator"]) {
                const toggle = field(builder, tool)
                let box = toggle.parent
                while (box && !(box instanceof Flickable))
                    box = box.parent
                box.contentY = Math.max(0, Math.min(toggle.mapToItem(box.contentItem, 0, 0).y - box.height / 2,
                                                    box.contentHeight - box.height))
                waitForRendering(builder.contentItem)
                mouseClick(toggle)
            }
            compare(vm.enabledTools, ["current_time", "calculator"])
            mouseClick(field(builder, "icon_palette"))
            compare(vm.iconName, "palette")
            type(field(builder, "boundary1"), "Rhyme.")
            type(field(builder, "boundary3"), "  Be brief.  ")
            verify(!field(builder, "saveNote").visible)
            shoot("role_builder_filled")
            mouseClick(field(builder, "builderSave"))

            // The new role is picked at once, without a permission step.
            tryCompare(pickedSpy, "count", 1)
            verify(!builder.visible)
            tryVerify(() => !sheet.visible)
            const roles = backend.customRoles()
            compare(roles.length, 1)
            compare(pickedSpy.signalArguments[0][0], roles[0].id)
            verify(roles[0].id.startsWith("custom."))
            compare(roles[0].displayName, "Poet")
            compare(roles[0].description, "Writes verse.")
            compare(roles[0].iconName, "palette")
            compare(roles[0].enabledTools, ["current_time", "calculator"])
            compare(roles[0].suggestedBoundaries, ["Rhyme.", "Be brief."])
        }

        function test_cancel_keeps_the_sheet_open() {
            const sheet = openSheet()
            const builder = openCreate(sheet)
            type(field(builder, "titleField"), "Half done")
            mouseClick(field(builder, "builderCancel"))
            tryVerify(() => !builder.visible)
            verify(sheet.opened)
            compare(pickedSpy.count, 0)
            compare(backend.customRoles().length, 0)
        }

        // The filter narrows the tool rows by name; a ticked tool hidden by it
        // stays ticked, and reopening the dialog starts unfiltered.
        function test_tool_filter_narrows_the_list() {
            const sheet = openSheet()
            const builder = openCreate(sheet)
            const vm = builder.model
            const filter = field(builder, "toolFilter")
            compare(filter.Accessible.name, "Filter tools")
            mouseClick(field(builder, "tool_calculator"))
            compare(vm.enabledTools, ["calculator"])
            type(filter, "  GMAIL")
            waitForItemPolished(findChild(builder.contentItem, "builderForm"))
            verify(!findChild(builder.contentItem, "tool_calculator").visible)
            const gmail = []
            for (let i = 0; i < vm.toolGroups.count; ++i)
                if (vm.toolGroups.get(i).prefix === "gmail") gmail.push(...vm.toolGroups.get(i).tools)
            verify(gmail.length > 0)
            for (const name of gmail) verify(findChild(builder.contentItem, "tool_" + name).visible, name)
            shoot("role_builder_filtered")
            compare(vm.enabledTools, ["calculator"])
            type(filter, "")
            verify(findChild(builder.contentItem, "tool_calculator").visible)
            type(filter, "no-such-tool")
            verify(!findChild(builder.contentItem, "tool_calculator").visible)
            mouseClick(field(builder, "builderCancel"))
            tryVerify(() => !builder.visible)
            builder.showNew()
            tryVerify(() => builder.opened)
            compare(findChild(builder.contentItem, "toolFilter").text, "")
            verify(findChild(builder.contentItem, "tool_calculator").visible)
            builder.dismiss()
        }

        // With only an OpenAI key the designer asks OpenAI and fills the form.
        function test_generate_with_an_openai_key_fills_the_form() {
            verify(backend.setProviderKey("openai", "sk-test-openai"))
            const role = {
                displayName: "Research lead",
                description: "Reads papers and summarises them.",
                iconName: "rocket",
                enabledTools: ["memory_recall", "teleport", "calculator"],
                suggestedBoundaries: ["Cite sources.", "Ask first.", "Be brief.", "Never guess."]
            }
            const reply = { choices: [{ message: { content: "```json\n" + JSON.stringify(role) + "\n```" },
                                        finish_reason: "stop" }] }
            backend.scriptLlmReply("OPENAI_BASE_URL", 200, JSON.stringify(reply), false)
            const requestsBefore = backend.llmRequestCount()

            const sheet = openSheet()
            const builder = openCreate(sheet)
            const vm = builder.model
            verify(!field(builder, "noKeyWarning").visible)
            mouseClick(field(builder, "tool_propose_action"))  // replaced by the design
            const generate = field(builder, "generateButton")
            mouseClick(generate)   // an empty description does nothing
            compare(backend.llmRequestCount(), requestsBefore)
            type(field(builder, "aiPrompt"), "  someone who digs through papers  ")
            verify(generate.enabled)
            mouseClick(field(builder, "generateButton"))
            tryVerify(() => !vm.generating && (vm.name !== "" || vm.generateError !== ""), 5000,
                      "generating " + vm.generating + ", requests " + backend.llmRequestCount() + ", prompt " + vm.aiPrompt)
            compare(vm.generateError, "")
            compare(backend.llmRequestCount(), requestsBefore + 1)
            compare(vm.generateError, "")
            compare(vm.name, "Research lead")
            compare(vm.iconName, "smart_toy")
            compare(vm.enabledTools, ["memory_recall", "calculator"])
            compare(vm.boundaries, ["Cite sources.", "Ask first.", "Be brief."])
            compare(field(builder, "titleField").text, "Research lead")
            shoot("role_builder_generated")

            // A reply that is no role shows the designer's sentence in place; the form stays.
            backend.scriptLlmReply("OPENAI_BASE_URL", 200, JSON.stringify(
                { choices: [{ message: { content: "[\"calculator\"]" }, finish_reason: "stop" }] }), false)
            mouseClick(field(builder, "generateButton"))
            tryCompare(vm, "generateError", "The LLM did not return a JSON object.", 5000)
            verify(field(builder, "generateError").visible)
            compare(vm.name, "Research lead")
            shoot("role_builder_generate_error")

            // While a request runs the button and the description wait; closing drops the answer.
            backend.scriptLlmReply("OPENAI_BASE_URL", 200, "{}", true)
            mouseClick(field(builder, "generateButton"))
            tryVerify(() => vm.generating)
            compare(generate.text, "Generating\u2026")
            verify(!generate.enabled)
            verify(!field(builder, "aiPrompt").enabled)
            mouseClick(field(builder, "builderSave"))
            tryCompare(pickedSpy, "count", 1)
            verify(!vm.generating)
            backend.stopLlm()
            compare(backend.customRoles()[0].displayName, "Research lead")
        }

        function test_edit_keeps_the_id() {
            const first = openSheet()
            const builder0 = openCreate(first)
            type(field(builder0, "titleField"), "Scribe")
            type(field(builder0, "descriptionField"), "Takes notes.")
            mouseClick(field(builder0, "tool_calculator"))
            mouseClick(field(builder0, "builderSave"))
            tryCompare(pickedSpy, "count", 1)
            const id = backend.customRoles()[0].id

            const sheet = openSheet()
            tryVerify(() => customRoles(sheet).length === 1)
            sheet.editRole(id)
            const builder = sheet.builder
            tryVerify(() => builder.opened)
            compare(builder.model.name, "Scribe")
            verify(!builder.model.assistExpanded)
            compare(field(builder, "builderSave").text, "Save changes")
            shoot("role_builder_edit")
            type(field(builder, "titleField"), "Head scribe")
            mouseClick(field(builder, "builderSave"))
            tryVerify(() => !builder.visible)
            verify(sheet.opened)   // editing leaves the sheet open
            tryVerify(() => customRoles(sheet)[0].displayName === "Head scribe")
            compare(backend.customRoles()[0].id, id)
            compare(pickedSpy.count, 1)
        }
    }
}
