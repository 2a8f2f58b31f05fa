import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.features.chat

// The learned-procedure chip on its own, with no compute backend reachable:
// the label falls back to the count, the label opens nothing, and a thumb
// still scores every procedure once and ends the chip scored.
Item {
    id: root
    width: 480
    height: 800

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

        // Drags the sheet's grab bar by `dy` (negative: up) in small moves.
        function dragGrip(sheet, dy) {
            const grip = sheet.grip
            const p = grip.mapToItem(root, grip.width / 2, grip.height / 2)
            mousePress(root, p.x, p.y)
            for (let i = 1; i <= 10; ++i)
                mouseMove(root, p.x, p.y + dy * i / 10)
            mouseRelease(root, p.x, p.y + dy)
        }

        function test_the_sheet_opens_at_55_percent_and_drags_between_30_and_90() {
            const chip = createTemporaryObject(chipComponent, root, { skillIds: ["s1"] })
            compare(chip.sheet, null, "the sheet is made when it first opens")
            chip.openSheet()
            const sheet = chip.sheet
            verify(sheet.draggable)
            tryVerify(() => sheet.opened)
            compare(sheet.height, Math.round(root.height * 0.55))
            named(sheet.contentItem, "Resize sheet")
            grabImage(root).save(screenshotDir + "/skill_used_chip_sheet.png")
            // Up past the top: it stops at 90 %.
            dragGrip(sheet, -root.height)
            tryCompare(sheet, "height", Math.round(root.height * 0.9))
            // Down past the bottom: it stops at 30 %.
            dragGrip(sheet, root.height)
            tryCompare(sheet, "height", Math.round(root.height * 0.3))
            grabImage(root).save(screenshotDir + "/skill_used_chip_sheet_small.png")
            // A small drag moves it by as much.
            dragGrip(sheet, -80)
            tryCompare(sheet, "height", Math.round(root.height * 0.3) + 80)
            // Reopened, it starts at 55 % again.
            sheet.close()
            tryVerify(() => !sheet.visible)
            sheet.open()
            tryVerify(() => sheet.opened)
            compare(sheet.height, Math.round(root.height * 0.55))
            sheet.close()
            tryVerify(() => !sheet.visible)
        }
    }
}
