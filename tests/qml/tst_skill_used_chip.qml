import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell

// The learned-procedure chip on its own, with no compute backend reachable:
// the label falls back to the count, the label opens nothing, and a thumb
// still scores every procedure once and ends the chip scored.
Item {
    id: root
    width: 480
    height: 120

    Component {
        id: chipComponent
        SkillUsedChip {
            width: root.width - 24
            x: 12
            y: 12
            agentId: "a1"
        }
    }

    TestCase {
        name: "SkillUsedChip"
        when: windowShown

        function byName(item, name) {
            if (!item || item.visible === false)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = byName(kids[i], name)
                if (found)
                    return found
            }
            return null
        }
        function named(item, name) {
            const control = byName(item, name)
            verify(control, "no control named " + name)
            return control
        }

        function test_count_labels_without_known_procedures() {
            const rows = [
                { ids: ["s1"], label: "Used past procedure" },
                { ids: ["s1", "s2"], label: "Used 2 past procedures" },
                { ids: ["s1", "s2", "s3"], label: "Used 3 past procedures" },
            ]
            for (const row of rows) {
                const chip = createTemporaryObject(chipComponent, root, { skillIds: row.ids })
                waitForRendering(chip)
                const label = named(chip, row.label)
                compare(label.Accessible.role, Accessible.StaticText, "not tappable: nothing is known")
                verify(named(chip, "Helpful — score this procedure up"))
                verify(named(chip, "Wrong — record a correction"))
            }
        }

        function test_a_thumb_scores_once_and_ends_scored() {
            const chip = createTemporaryObject(chipComponent, root, { skillIds: ["s1", "s2"] })
            waitForRendering(chip)
            grabImage(chip).save(screenshotDir + "/skill_used_chip_idle.png")
            const up = named(chip, "Helpful — score this procedure up")
            mouseClick(up)
            mouseClick(up)
            tryVerify(function() { return byName(chip, "Thanks — scored.") !== null })
            compare(byName(chip, "Helpful — score this procedure up"), null, "the thumbs are gone once scored")
            compare(byName(chip, "Wrong — record a correction"), null)
            waitForRendering(chip)
            grabImage(chip).save(screenshotDir + "/skill_used_chip_scored.png")
        }
    }
}
