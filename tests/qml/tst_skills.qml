import QtQuick
import QtQuick.Controls
import QtTest
import Corvanell.shared.qml
import Corvanell.features.skills

// The skills screen at "/skills" (catalogue search and filters, installing
// on an agent, "Build your own") and the builder at "/skills/builder/:id"
// (steps added, edited and run by hand), found by accessible names.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: skillsComponent
        SkillMarketplaceScreen { width: root.width; height: root.height }
    }
    Component {
        id: editorComponent
        CustomSkillEditor {}
    }
    Component {
        id: builderComponent
        SkillBuilderScreen { width: root.width; height: root.height }
    }

    TestCase {
        name: "Skills"
        when: windowShown

        function initTestCase() {
            verify(backend.available)
            if (!backend.signedIn())
                verify(backend.signUpAndIn())
            backend.prepareAgents()
        }

        function cleanupTestCase() {
            backend.signOut()
            tryCompare(App.router, "location", "/welcome")
        }

        // The visible control in the scene with that accessible name.
        function named(item, name) {
            if (!item || !item.visible || !item.Window.window)
                return null
            if (item.Accessible.name === name && item.enabled !== undefined)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found)
                    return found
            }
            if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item) {
                const inner = named(item.contentItem, name)
                if (inner)
                    return inner
            }
            return null
        }
        function popupNamed(popup, name) {
            return named(popup.contentItem, name)
        }
        // The control of that object name, checked to carry that accessible name.
        function control(root, objectName, name) {
            const item = findChild(root, objectName)
            verify(item, objectName)
            compare(item.Accessible.name, name)
            return item
        }

        function test_1_catalogue_search_and_install() {
            const agentId = backend.addAgent("Skill tester", "", "idle", true)
            App.go("/skills")
            const s = createTemporaryObject(skillsComponent, root)
            verify(s)
            compare(s.model.catalog.count, 12)
            verify(named(s, "You haven't built any custom skills yet. Tap \"Build your own\" to start with a trigger, add conditions and actions, and wire up an output."))
            grabImage(s).save(screenshotDir + "/skills_catalogue.png")

            const search = named(s, "Search skills…")
            verify(search)
            mouseClick(search)
            keyClick(Qt.Key_I); keyClick(Qt.Key_N); keyClick(Qt.Key_B); keyClick(Qt.Key_O); keyClick(Qt.Key_X)
            tryCompare(s.model.catalog, "count", 2)
            compare(s.model.catalog.get(0).name, "Inbox Zero")
            compare(s.model.catalog.get(1).name, "Expense Tracker")
            keyClick(Qt.Key_Z)
            tryCompare(s.model.catalog, "count", 0)
            verify(named(s, "No skills match your search."))
            grabImage(s).save(screenshotDir + "/skills_no_match.png")
            s.model.search = ""

            findChild(s, "categoryChip_Developer").clicked()
            tryCompare(s.model.catalog, "count", 2)
            compare(s.model.category, "Developer")
            findChild(s, "categoryChip_All").clicked()
            tryCompare(s.model.catalog, "count", 12)

            // The detail sheet installs on the chosen agent, then offers Uninstall.
            waitForRendering(s)
            mouseClick(control(s, "catalogSkill_inbox_zero", "Inbox Zero"))
            const sheet = findChild(s, "skillDetailSheet")
            tryVerify(() => sheet.opened)
            compare(findChild(sheet.contentItem, "skillScheduleText").text, "Every weekday at 8am")
            verify(findChild(sheet.contentItem, "requires_gmail"))
            const agentIndex = sheet.agentBox.indexOfValue(agentId)
            verify(agentIndex >= 0)
            sheet.agentBox.currentIndex = agentIndex
            sheet.agentBox.activated(agentIndex)
            const install = control(sheet.contentItem, "installButton", "Install on Skill tester")
            verify(install)
            grabImage(s).save(screenshotDir + "/skills_detail_sheet.png")
            mouseClick(install)
            tryVerify(() => !sheet.visible)
            verify(s.model.isInstalled("inbox_zero", agentId))
            waitForRendering(s)
            mouseClick(control(s, "catalogSkill_inbox_zero", "Inbox Zero"))
            tryVerify(() => sheet.opened)
            sheet.agentBox.currentIndex = agentIndex
            sheet.agentBox.activated(agentIndex)
            mouseClick(control(sheet.contentItem, "installButton", "Uninstall"))
            tryVerify(() => !s.model.isInstalled("inbox_zero", agentId))
        }

        function test_2_build_and_run_a_skill() {
            App.go("/skills")
            const s = createTemporaryObject(skillsComponent, root)
            const before = s.model.customSkills.count
            mouseClick(named(s, "Build your own"))
            tryVerify(() => /^\/skills\/builder\/[0-9a-f-]{36}$/.test(App.router.location), 5000, App.router.location)
            tryCompare(s.model.customSkills, "count", before + 1)
            const id = App.router.location.split("/").pop()

            const b = createTemporaryObject(builderComponent, root, { skillId: id })
            tryVerify(() => b.model.found)
            control(b, "builderTitle", "Untitled skill")
            verify(named(b, "Start with a trigger — something that kicks this off."))

            // A condition with no expression stops the run with its message.
            mouseClick(named(b, "Add step"))
            const addSheet = findChild(b, "addStepSheet")
            tryVerify(() => addSheet.opened)
            mouseClick(control(addSheet.contentItem, "addCondition", "Add condition"))
            tryCompare(b.model.steps, "count", 1)
            tryVerify(() => !addSheet.visible)
            compare(b.model.steps.get(0).summary, "No condition set")
            mouseClick(control(b, "runSkill", "Run skill manually"))
            const dialog = findChild(b, "runDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Skill failed")
            compare(dialog.body, "Condition \"New condition\" errored: Empty condition expression.")
            grabImage(b).save(screenshotDir + "/skill_builder_failed_run.png")
            dialog.close()
            tryVerify(() => !dialog.visible)

            // Edit the condition; a blank name keeps the old one.
            mouseClick(named(b, "New condition"))
            const editor = findChild(b, "stepEditor")
            tryVerify(() => editor.opened)
            verify(control(editor.contentItem, "expression", "Expression").visible)
            editor.nameField.text = "   "
            editor.expressionField.text = "topic contains news"
            grabImage(b).save(screenshotDir + "/skill_builder_step_editor.png")
            mouseClick(control(editor.contentItem, "saveStep", "Save"))
            tryVerify(() => !editor.visible)
            tryVerify(() => b.model.steps.get(0).summary === "If: topic contains news")
            compare(b.model.steps.get(0).name, "New condition")

            // An output after it; the condition is false with no topic.
            mouseClick(named(b, "Add step"))
            tryVerify(() => addSheet.opened)
            mouseClick(control(addSheet.contentItem, "addOutput", "Add output"))
            tryCompare(b.model.steps, "count", 2)
            mouseClick(named(b, "Move New output up"))
            tryVerify(() => b.model.steps.get(0).name === "New output")
            mouseClick(named(b, "New output"))
            tryVerify(() => editor.opened)
            editor.templateField.text = "Hello {{topic}}"
            mouseClick(control(editor.contentItem, "saveStep", "Save"))
            tryVerify(() => !editor.visible)
            mouseClick(control(b, "runSkill", "Run skill manually"))
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Skill failed")
            compare(dialog.body, "Hello {{topic}}\n")
            dialog.close()

            // The name follows typing; delete goes back to the list.
            const nameField = named(b, "Skill name")
            nameField.forceActiveFocus()
            nameField.selectAll()
            keyClick(Qt.Key_N); keyClick(Qt.Key_E); keyClick(Qt.Key_W); keyClick(Qt.Key_S)
            tryCompare(findChild(b, "builderTitle"), "text", "news")
            grabImage(b).save(screenshotDir + "/skill_builder.png")
            tryVerify(() => {
                for (let i = 0; i < s.model.customSkills.count; ++i)
                    if (s.model.customSkills.get(i).name === "news") return true
                return false
            })
            mouseClick(control(b, "deleteSkill", "Delete skill"))
            tryCompare(App.router, "location", "/skills")
            tryCompare(s.model.customSkills, "count", before)
            tryVerify(() => !b.model.found)
            verify(named(b, "Skill not found"))
        }

        function test_3_unknown_skill() {
            const b = createTemporaryObject(builderComponent, root, { skillId: "no-such-skill" })
            verify(named(b, "Skill not found"))
            verify(!findChild(b, "runSkill").visible)
            grabImage(b).save(screenshotDir + "/skill_builder_not_found.png")
        }
    
        function test_4_custom_markdown_skill_editor() {
            const d = createTemporaryObject(editorComponent, root)
            d.show("")
            tryVerify(() => d.opened)
            compare(d.title, "New custom skill")
            d.idField.text = "Soap Note"
            d.descriptionField.text = "Use when writing physio notes"
            d.bodyField.text = "  # SOAP"
            mouseClick(named(d.footer, "Save"))
            tryCompare(d.model, "error", "Id must be lowercase letters, digits, and hyphens only.")
            verify(d.visible)
            grabImage(d.contentItem).save(screenshotDir + "/custom_skill_editor_error.png")

            // A pasted SKILL.md's name is held to the same rule; the form's
            // text stays while switching.
            mouseClick(popupNamed(d, "Paste SKILL.md"))
            compare(d.model.pasteMode, true)
            d.pasteField.text = "---\nname: Soap Note\ndescription: Use when writing physio notes\n---\n# SOAP"
            mouseClick(named(d.footer, "Save"))
            tryCompare(d.model, "error", "SKILL.md `name` must be lowercase letters, digits, and hyphens only.")
            d.pasteField.text = "---\nname: soap-note\ndescription: Use when writing physio notes\n---\n# SOAP"
            mouseClick(named(d.footer, "Save"))
            tryVerify(() => !d.visible)

            // "New custom skill" with that id again is refused: the stored skill stays.
            d.show("")
            tryVerify(() => d.opened)
            d.idField.text = "soap-note"
            d.descriptionField.text = "Something else"
            d.bodyField.text = "# Other"
            mouseClick(named(d.footer, "Save"))
            tryCompare(d.model, "error", "A custom skill with id \"soap-note\" already exists.")
            verify(d.visible)
            d.close()

            d.show("soap-note")
            tryVerify(() => d.opened)
            compare(d.title, "Edit custom skill")
            compare(d.descriptionField.text, "Use when writing physio notes")
            verify(!d.idField.enabled)
            mouseClick(popupNamed(d, "Form"))
            compare(d.idField.text, "soap-note")
            d.close()
        }

        // Drags a step card by its handle `dy` pixels down (up when negative),
        // in small moves, as a pointer would.
        function dragStep(b, index, dy, whileHeld) {
            const list = findChild(b, "stepList")
            const handle = findChild(b, "dragHandle_" + index)
            verify(handle, "dragHandle_" + index)
            const p = handle.mapToItem(list, handle.width / 2, handle.height / 2)
            mousePress(list, p.x, p.y)
            const steps = 8
            for (let i = 1; i <= steps; ++i)
                mouseMove(list, p.x, p.y + dy * i / steps)
            if (whileHeld)
                whileHeld()
            mouseRelease(list, p.x, p.y + dy)
        }
        function stepNames(b) {
            const out = []
            for (let i = 0; i < b.model.steps.count; ++i)
                out.push(b.model.steps.get(i).name)
            return out.join(",")
        }

        function test_5_drag_steps_to_reorder() {
            App.go("/skills")
            const s = createTemporaryObject(skillsComponent, root)
            mouseClick(named(s, "Build your own"))
            tryVerify(() => /^\/skills\/builder\/[0-9a-f-]{36}$/.test(App.router.location), 5000, App.router.location)
            const id = App.router.location.split("/").pop()
            const b = createTemporaryObject(builderComponent, root, { skillId: id })
            tryVerify(() => b.model.found)
            const addSheet = findChild(b, "addStepSheet")
            for (const kind of ["Trigger", "Condition", "Action"]) {
                mouseClick(named(b, "Add step"))
                tryVerify(() => addSheet.opened)
                mouseClick(control(addSheet.contentItem, "add" + kind, "Add " + kind.toLowerCase()))
                tryVerify(() => !addSheet.visible)
            }
            tryCompare(b.model.steps, "count", 3)
            compare(stepNames(b), "New trigger,New condition,New action")
            const card = findChild(b, "step_0")
            // The column lays the new cards out on its next polish.
            tryVerify(() => findChild(b, "step_1").y - card.y > 0, 5000, "the cards are laid out")
            const pitch = findChild(b, "step_1").y - card.y
            control(b, "dragHandle_0", "Drag to reorder New trigger")

            // The first card dropped past the last: it goes to the end.
            dragStep(b, 0, pitch * 2 + pitch / 2, () => {
                verify(card.dragOffset > pitch * 2, "the card follows the pointer")
                grabImage(b).save(screenshotDir + "/skill_builder_dragging.png")
            })
            tryVerify(() => stepNames(b) === "New condition,New action,New trigger", 5000, stepNames(b))
            // The last one dragged above the first: it goes to the top.
            dragStep(b, 2, -pitch * 2 - pitch / 2)
            tryVerify(() => stepNames(b) === "New trigger,New condition,New action", 5000, stepNames(b))
            // Less than half a card: nothing moves, and the card settles back
            // (a stray move would show in the order checked next).
            dragStep(b, 0, pitch / 3)
            compare(findChild(b, "step_0").dragOffset, 0)
            // One place down: the middle one swaps with the last.
            dragStep(b, 1, pitch * 1.2)
            tryVerify(() => stepNames(b) === "New trigger,New action,New condition", 5000, stepNames(b))
            // The order is the stored one: a fresh builder shows it.
            const again = createTemporaryObject(builderComponent, root, { skillId: id })
            tryVerify(() => again.model.found)
            compare(stepNames(again), "New trigger,New action,New condition")
            grabImage(b).save(screenshotDir + "/skill_builder_reordered.png")
            mouseClick(control(b, "deleteSkill", "Delete skill"))
            tryCompare(App.router, "location", "/skills")
        }

        // The three screens at a wide and a narrow window: nothing clipped,
        // every control named. The pictures are kept for a look.
        function test_6_wide_and_narrow() {
            const win = root.Window.window
            const wide = { w: win.width, h: win.height }
            App.go("/skills")
            const s = createTemporaryObject(skillsComponent, root)
            mouseClick(named(s, "Build your own"))
            tryVerify(() => /^\/skills\/builder\/[0-9a-f-]{36}$/.test(App.router.location), 5000, App.router.location)
            const id = App.router.location.split("/").pop()
            const b = createTemporaryObject(builderComponent, root, { skillId: id })
            tryVerify(() => b.model.found)
            for (const kind of ["Trigger", "Condition", "Action", "Output"]) {
                mouseClick(named(b, "Add step"))
                const addSheet = findChild(b, "addStepSheet")
                tryVerify(() => addSheet.opened)
                mouseClick(control(addSheet.contentItem, "add" + kind, "Add " + kind.toLowerCase()))
                tryVerify(() => !addSheet.visible)
            }
            tryCompare(b.model.steps, "count", 4)
            b.destroy()
            const editor = createTemporaryObject(editorComponent, root)

            for (const size of [{ w: wide.w, h: wide.h, tag: "wide" }, { w: 420, h: 760, tag: "narrow" }]) {
                win.width = size.w
                win.height = size.h
                root.width = size.w
                root.height = size.h
                const list = createTemporaryObject(skillsComponent, root)
                waitForRendering(list)
                for (const name of ["Back", "Search skills…", "All", "Developer", "Build your own", "Inbox Zero"])
                    verify(named(list, name), name)
                const card = findChild(list, "catalogSkill_inbox_zero")
                verify(card.width <= size.w, "the catalogue card fits")
                grabImage(list).save(screenshotDir + "/skills_" + size.tag + ".png")
                list.destroy()

                const builder = createTemporaryObject(builderComponent, root, { skillId: id })
                tryVerify(() => builder.model.found)
                waitForRendering(builder)
                for (const name of ["Back", "Run skill manually", "Delete skill", "Skill name", "Description", "Add step",
                                    "New trigger", "New output"])
                    verify(named(builder, name), name)
                grabImage(builder).save(screenshotDir + "/skill_builder_" + size.tag + ".png")
                builder.destroy()

                editor.show("")
                tryVerify(() => editor.opened)
                waitForRendering(win.contentItem)
                verify(editor.width <= size.w, "the editor fits the window")
                for (const name of ["Form", "Paste SKILL.md", "Skill id (kebab-case)", "Description (when to use)",
                                    "Category (optional)", "Body (markdown)"])
                    verify(named(editor.contentItem, name), name)
                verify(named(editor.footer, "Save"))
                verify(named(editor.footer, "Cancel"))
                grabImage(win.contentItem).save(screenshotDir + "/custom_skill_editor_" + size.tag + ".png")
                mouseClick(named(editor.contentItem, "Paste SKILL.md"))
                waitForRendering(win.contentItem)
                grabImage(win.contentItem).save(screenshotDir + "/custom_skill_editor_paste_" + size.tag + ".png")
                mouseClick(named(editor.contentItem, "Form"))
                editor.close()
                tryVerify(() => !editor.visible)
            }
            win.width = wide.w
            win.height = wide.h
            root.width = wide.w
            root.height = wide.h
            App.go("/skills/builder/" + id)
            const last = createTemporaryObject(builderComponent, root, { skillId: id })
            tryVerify(() => last.model.found)
            mouseClick(control(last, "deleteSkill", "Delete skill"))
            tryCompare(App.router, "location", "/skills")
        }
    }
}
