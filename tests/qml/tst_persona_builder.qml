import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell

// An agent's persona on its settings screen: the picker with the built-in
// personas, and a custom persona drafted by the persona designer against a
// scripted OpenRouter server (the only key stored), saved and chosen.
Item {
    id: root
    width: 1100
    height: 900

    Component {
        id: detailComponent
        AgentDetailScreen { width: root.width; height: root.height }
    }

    TestCase {
        name: "PersonaBuilder"
        when: windowShown

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
            backend.prepareAgents()
            for (const id of ["anthropic", "openai", "openrouter"])
                verify(backend.setProviderKey(id, ""))
        }

        function cleanupTestCase() {
            backend.setProviderKey("openrouter", "")
            backend.stopLlm()
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        function shoot(name) {
            wait(50)
            grabImage(root).save(screenshotDir + "/" + name + ".png")
        }

        // A control in the scene by object name (reloaded lists leave old
        // delegates behind until they are deleted).
        function shown(item, name) {
            if (!item || !item.visible || !item.Window.window)
                return null
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = shown(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // A visible control inside `item` by its accessible name.
        function named(item, name) {
            if (!item || !item.visible)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }
        // The picker's lines as rows ({kind, id, displayName, custom, ...}).
        function entries(picker) {
            const out = []
            for (let i = 0; i < picker.model.entries.count; ++i)
                out.push(picker.model.entries.get(i))
            return out
        }
        function customCards(picker) { return entries(picker).filter(e => e.kind === "persona" && e.custom) }
        function customIds(picker) { return customCards(picker).map(p => p.id) }
        // Builds a custom persona from the picker's create tile; the picker
        // closes with it chosen. Returns its id.
        function buildPersona(s, title) {
            const picker = s.personaPicker
            mouseClick(shown(s, "choosePersona"))
            tryVerify(() => picker.opened)
            inPopup(picker, "personaList").positionViewAtEnd()
            mouseClick(inPopup(picker, "createPersona"))
            const builder = picker.builder
            tryVerify(() => builder.opened)
            // Texts of its own: a field set from here no longer follows the
            // form, so the same text twice would not reach it.
            for (const [name, text] of [["personaName", title], ["personaVoice", "You speak like " + title + "."],
                                        ["personaExample1", title + " says hello."]]) {
                const field = inPopup(builder, name)
                field.forceActiveFocus()
                field.text = text
            }
            tryVerify(() => builder.model.canSave, 5000, JSON.stringify([builder.model.name, builder.model.voiceGuidance, builder.model.examples]))
            const save = inPopup(builder, "personaSave")
            tryVerify(() => save.enabled)
            mouseClick(save)
            tryVerify(() => !picker.visible, 5000, "builder " + builder.visible + " saving " + builder.model.saving
                      + " save at " + JSON.stringify(save.mapToItem(null, 0, 0)) + " " + save.width + "x" + save.height)
            tryCompare(shown(s, "personaName"), "text", title)
            return picker.model.agentPersonaId
        }
        // Presses a custom card's delete button and answers the confirmation.
        function deleteFromPicker(picker, id, title, answer) {
            const list = inPopup(picker, "personaList")
            const index = entries(picker).findIndex(e => e.id === id)
            verify(index > 0, "no card for " + id)
            list.positionViewAtIndex(index, ListView.Center)
            const card = inPopup(picker, "persona_" + id)
            mouseClick(named(card, "Delete"))
            const confirm = picker.deleteConfirm
            tryVerify(() => confirm.opened)
            compare(named(confirm.contentItem, "Delete \"" + title + "\"?") !== null, true)
            verify(named(confirm.contentItem, "Custom personas are stored locally on this device. Deleting cannot be undone — agents currently using this persona will fall back to no-persona behaviour.") !== null)
            shoot("persona_delete_confirm")
            mouseClick(named(confirm.contentItem, answer))
            tryVerify(() => !confirm.visible)
        }

        function inPopup(popup, name) {
            waitForItemPolished(popup.contentItem)
            let item = null
            tryVerify(() => { item = shown(popup.contentItem, name); return item !== null }, 3000, name)
            return item
        }

        function test_choose_and_design_a_persona() {
            const id = backend.addAgent("Atlas", "", "idle", true)
            const s = createTemporaryObject(detailComponent, root, { agentId: id })
            tryCompare(s.model, "name", "Atlas")
            compare(shown(s, "personaName").text, "No persona picked yet")

            mouseClick(shown(s, "choosePersona"))
            const picker = s.personaPicker
            tryVerify(() => picker.opened)
            compare(entries(picker).filter(e => e.kind === "persona" && !e.custom).length, 10)
            shoot("persona_picker")
            mouseClick(inPopup(picker, "persona_butler.dry_english"))
            tryCompare(shown(s, "personaName"), "text", "The Butler")

            // No key: the panel is open with its warning, and generating
            // says a key is needed without asking any server.
            mouseClick(shown(s, "choosePersona"))
            tryVerify(() => picker.opened)
            inPopup(picker, "personaList").positionViewAtEnd()
            mouseClick(inPopup(picker, "createPersona"))
            const builder = picker.builder
            tryVerify(() => builder.opened)
            compare(inPopup(builder, "personaNoKey").text,
                    "No LLM API key configured. Generation will fail — paste a key in Settings → AI Provider first.")
            const offline = inPopup(builder, "personaDescription")
            offline.forceActiveFocus()
            offline.text = "a calm librarian"
            const noKeyRequests = backend.llmRequestCount()
            mouseClick(inPopup(builder, "personaGenerate"))
            tryCompare(inPopup(builder, "personaError"), "text",
                       "No LLM API key configured — paste a key in Settings → AI Provider first.")
            compare(backend.llmRequestCount(), noKeyRequests)
            compare(builder.model.name, "")
            shoot("persona_builder_no_key")
            // The panel folds away on its header.
            mouseClick(inPopup(builder, "personaAssistToggle"))
            tryVerify(() => shown(builder.contentItem, "personaGenerate") === null)
            mouseClick(inPopup(builder, "personaAssistToggle"))
            inPopup(builder, "personaGenerate")
            builder.dismiss()
            tryVerify(() => !builder.visible)

            // With an OpenRouter key alone the designer asks OpenRouter.
            verify(backend.setProviderKey("openrouter", "sk-or-test"))
            const persona = {
                displayName: "The Surf Coach", shortDescription: " Laid back. ",
                voiceGuidance: "You are relaxed.\n\nNever let voice override usefulness.",
                exampleMessages: ["Easy, we got this.", "Paddle out first."], tags: ["calm", "beachy"],
                gender: "male"
            }
            backend.scriptLlmReply("OPENROUTER_BASE_URL", 200, JSON.stringify(
                { choices: [{ message: { content: JSON.stringify(persona) }, finish_reason: "stop" }] }), false)
            const before = backend.llmRequestCount()
            inPopup(picker, "personaList").positionViewAtEnd()
            mouseClick(inPopup(picker, "createPersona"))
            tryVerify(() => builder.opened)
            const vm = builder.model
            const description = inPopup(builder, "personaDescription")
            description.forceActiveFocus()
            description.text = "a laid-back surf coach"
            mouseClick(inPopup(builder, "personaGenerate"))
            tryVerify(() => !vm.busy && (vm.name !== "" || vm.error !== ""), 5000, "busy " + vm.busy + " requests " + backend.llmRequestCount() + " desc " + vm.description + " llm " + vm.hasRealLlm)
            compare(vm.error, "")
            compare(backend.llmRequestCount(), before + 1)
            compare(vm.name, "The Surf Coach")
            compare(vm.shortDescription, "Laid back.")
            compare(vm.examples, ["Easy, we got this.", "Paddle out first.", "", ""])
            compare(vm.tags, "calm, beachy")
            compare(vm.gender, "male")
            shoot("persona_builder_generated")

            mouseClick(inPopup(builder, "personaSave"))
            tryVerify(() => !picker.visible)
            tryCompare(shown(s, "personaName"), "text", "The Surf Coach")
            verify(picker.model.agentPersonaId.startsWith("custom."))
            shoot("agent_detail_persona")
        }

        // Deleting custom personas from the picker: the confirmation names the
        // persona; "Cancel" keeps it; "Delete" removes its card while the picker
        // stays open and chooses nothing; deleting the agent's own persona leaves
        // no card selected and the page falls back to no persona.
        function test_delete_custom_personas_from_the_picker() {
            const id = backend.addAgent("Mira", "", "idle", true)
            const s = createTemporaryObject(detailComponent, root, { agentId: id })
            tryCompare(s.model, "name", "Mira")
            const picker = s.personaPicker
            const sage = buildPersona(s, "The Sage")
            const coach = buildPersona(s, "The Coach")
            verify(sage.startsWith("custom.") && coach.startsWith("custom.") && sage !== coach)
            compare(picker.model.agentPersonaId, coach)
            const before = customIds(picker)
            verify(before.includes(sage) && before.includes(coach))

            mouseClick(shown(s, "choosePersona"))
            tryVerify(() => picker.opened)
            let chosen = 0
            const count = () => { ++chosen }
            picker.chosen.connect(count)

            // "Cancel" deletes nothing.
            deleteFromPicker(picker, sage, "The Sage", "Cancel")
            compare(customIds(picker), before)
            verify(picker.opened)

            // "Delete" removes only that card; the picker stays open, nothing is chosen.
            deleteFromPicker(picker, sage, "The Sage", "Delete")
            tryVerify(() => !customIds(picker).includes(sage))
            compare(customIds(picker), before.filter(p => p !== sage))
            verify(shown(picker.contentItem, "persona_" + sage) === null)
            verify(picker.opened)
            compare(picker.model.agentPersonaId, coach)

            // Deleting every other one, the agent's own persona last: the empty
            // line shows, no card carries the check mark, the page has no persona.
            for (const other of customIds(picker).filter(p => p !== coach)) {
                const title = customCards(picker).find(p => p.id === other).displayName
                deleteFromPicker(picker, other, title, "Delete")
                tryVerify(() => !customIds(picker).includes(other))
            }
            deleteFromPicker(picker, coach, "The Coach", "Delete")
            tryVerify(() => customIds(picker).length === 0)
            verify(picker.opened)
            inPopup(picker, "personaList").positionViewAtEnd()
            verify(named(picker.contentItem, "You haven't built any custom personas yet. Tap \"Create custom persona\" below to add one.") !== null)
            inPopup(picker, "personaList").positionViewAtBeginning()
            waitForItemPolished(picker.contentItem)
            verify(shown(picker.contentItem, "selectedMark") === null)
            shoot("persona_picker_after_delete")
            compare(chosen, 0)
            picker.chosen.disconnect(count)
            picker.close()
            tryVerify(() => !picker.visible)
            tryCompare(shown(s, "personaName"), "text", "No persona picked yet")
            compare(shown(s, "choosePersona").text, "Choose persona")
        }
    }
}
