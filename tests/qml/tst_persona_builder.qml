import QtQuick
import QtQuick.Controls
import QtTest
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
            compare(picker.model.builtInPersonas.length, 10)
            shoot("persona_picker")
            mouseClick(inPopup(picker, "persona_butler.dry_english"))
            tryCompare(shown(s, "personaName"), "text", "The Butler")

            // No key: the builder drafts nothing and says where a key goes.
            mouseClick(shown(s, "choosePersona"))
            tryVerify(() => picker.opened)
            inPopup(picker, "personaList").positionViewAtEnd()
            mouseClick(inPopup(picker, "createPersona"))
            const builder = picker.builder
            tryVerify(() => builder.opened)
            verify(inPopup(builder, "personaNoKey").visible)
            verify(shown(builder.contentItem, "personaGenerate") === null)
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
    }
}
