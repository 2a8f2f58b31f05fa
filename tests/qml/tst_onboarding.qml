import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.features.onboarding

// The first-run wizard step by step: the name gates "Next", the key step's
// "Next" waits for a stored key of any provider, and each step is captured.
Item {
    id: root
    width: 900
    height: 760

    Component {
        id: wizardComponent
        OnboardingScreen { width: root.width; height: root.height }
    }

    TestCase {
        name: "Onboarding"
        when: windowShown

        function initTestCase() {
            for (const id of ["anthropic", "openai", "openrouter"])
                verify(backend.setProviderKey(id, ""))
        }

        function cleanupTestCase() {
            backend.setProviderKey("openai", "")
        }

        function shoot(item, name) {
            waitForItemPolished(item)
            grabImage(item).save(screenshotDir + "/" + name + ".png")
        }

        // The visible control whose accessible name is `name`.
        function byName(item, name) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = byName(item.children[i], name)
                if (found)
                    return found
            }
            if (item.contentItem) {
                const found = byName(item.contentItem, name)
                if (found)
                    return found
            }
            return null
        }

        function control(s, name) {
            let found = null
            tryVerify(() => { found = byName(s, name); return found !== null }, 3000, "no control named " + name)
            return found
        }

        function test_steps_name_and_key_gating() {
            const s = createTemporaryObject(wizardComponent, root)
            compare(s.model.step, 0)
            control(s, "Welcome to Corvanell")
            shoot(s, "wizard_welcome")
            mouseClick(control(s, "Get Started"))
            tryCompare(s.model, "step", 1)

            const name = control(s, "Enter your name")
            const next = control(s, "Next")
            verify(!next.enabled)
            name.forceActiveFocus()
            name.text = "   "
            verify(!next.enabled)
            keyClick(Qt.Key_Return)   // a blank name does not move on
            compare(s.model.step, 1)
            compare(s.model.userName, "   ")
            name.text = " Ada "
            verify(next.enabled)
            shoot(s, "wizard_profile")
            mouseClick(next)
            tryCompare(s.model, "step", 2)

            // No key yet: "Next" waits; "Use this" opens one card at a time.
            control(s, "Bring your AI brain")
            let keyNext = control(s, "Next")
            verify(!keyNext.enabled)
            verify(!s.model.hasAnyKey)
            mouseClick(control(s, "Use Anthropic (Claude)"))
            tryCompare(s.model, "expandedProviderId", "anthropic")
            mouseClick(control(s, "Use OpenAI (GPT)"))
            tryCompare(s.model, "expandedProviderId", "openai")
            // The key field has the keyboard as it opens: the first keystroke lands.
            const field = control(s, "Paste API key")
            tryVerify(() => field.input.activeFocus, 3000, "the key field has no focus")
            keyClick(Qt.Key_S)
            compare(field.text, "s")
            field.text = "  sk-test-wizard  "
            verify(field.input.echoMode === TextInput.Password)
            shoot(s, "wizard_provider_key")
            mouseClick(control(s, "Save key"))
            tryVerify(() => s.model.hasAnyKey, 5000)
            tryCompare(s.model, "expandedProviderId", "")
            control(s, "OpenAI (GPT) configured")
            keyNext = control(s, "Next")
            verify(keyNext.enabled)
            shoot(s, "wizard_provider_saved")
            mouseClick(keyNext)
            tryCompare(s.model, "step", 3)

            control(s, "Hi  Ada !")
            control(s, "Create My First Agent")
            shoot(s, "wizard_first_agent")

            // Back on the key step a stored key keeps "Next" enabled at once.
            s.model.previousStep()
            tryCompare(s.model, "step", 2)
            verify(control(s, "Next").enabled)
        }
    }
}
