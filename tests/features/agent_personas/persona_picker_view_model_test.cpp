/*
 * Drives the persona picker through a choice, a creation, an edit and a deletion, and compares the
 * row signals of each step with the lines it should touch. The steps share one picker, one agent
 * and one custom persona, so they depend on their order. Changes go in through the picker or the
 * custom persona list, travel through the shared container and come back as changed entries. After
 * each one the test waits for the new state before it reads the signals.
 */
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agent_personas/viewmodels/persona_picker_view_model.h"
#include "features/agents/viewmodels/agent_list_notifier.h"

#include "features/agents/app_state.h"
#include "support/row_signal_recorder.h"
#include "support/temp_home.h"

#include <functional>
#include <gtest/gtest.h>

namespace persona_picker_view_model_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

class PersonaPickerTest : public TempHomeTest {
protected:
    AgentListNotifier &agents() { return state.read(agentListProvider); }
    CustomPersonaListNotifier &custom() { return state.read(customPersonaListProvider); }
    // The picker's lines as "kind:id" (headings as "heading:<text>").
    static QStringList lines(PersonaPickerViewModel &picker) {
        QStringList out;
        // Lines without an id, such as the one for an empty list and the one for creating, come
        // out with nothing after the colon: "empty:" and "create:".
        for (const QVariantMap &row : picker.entries()->rows())
            out << row.value("kind").toString() + u':' +
                       (row.value("kind") == "heading" ? row.value("heading") : row.value("id")).toString();
        return out;
    }
    static qsizetype lineOf(PersonaPickerViewModel &picker, const QString &line) { return lines(picker).indexOf(line); }

    AppState state;
};

// The id stays empty, because createPersona gives the persona its own.
AgentPersona persona(const QString &name) {
    AgentPersona p;
    p.displayName = name;
    p.voiceGuidance = QStringLiteral("You speak like ") + name;
    p.exampleMessages = {name + QStringLiteral(" says hello.")};
    return p;
}

} // namespace

// The picker's lines in order, and each change signals the lines it touches:
// choosing a persona changes the two cards' `selected`, a persona made or
// deleted inserts or removes its card (and the line saying there are none),
// an edited persona changes its own card.
TEST_F(PersonaPickerTest, EachChangeSignalsOnlyItsOwnLines) {
    const Agent ada = await(agents().createAgent("Ada"));
    // The custom list must have finished loading, or its first result could arrive during a step
    // and add signals to it.
    ASSERT_TRUE(spinUntil([&] { return !custom().state().isLoading(); }));
    PersonaPickerViewModel picker(state.container);
    picker.setAgentId(ada.id);
    const QStringList start = lines(picker);
    // In order: the "none" line at 0, a heading at 1, ten built-ins at 2 to 11, a heading at 12,
    // the empty notice at 13 and the create line at 14.
    ASSERT_EQ(start.size(), 1 + 1 + 10 + 1 + 1 + 1);
    EXPECT_EQ(start.first(), "none:__none__");
    EXPECT_EQ(start[1], "heading:Built-in personas");
    EXPECT_EQ(start.mid(12), (QStringList{"heading:Your custom personas", "empty:", "create:"}));
    EXPECT_TRUE(picker.entries()->rows().first().value("selected").toBool());

    const QString butler = QStringLiteral("persona:butler.dry_english");
    const qsizetype butlerLine = lineOf(picker, butler);
    // A missing line gives -1 and the heading is 1, so a real card lies above that.
    ASSERT_GT(butlerLine, 1);
    // Filled by the second step and read by the later ones through the captured reference.
    AgentPersona made;

    struct Step {
        const char *what;
        std::function<void()> apply;
        std::function<bool()> done;
        std::function<QStringList()> expected;
    };
    // Position 13 is shared: the empty notice leaves it when the first custom persona arrives, and
    // returns when the last one goes. Both steps therefore read as a removal and an insertion at
    // 13. The expected signals are functions because they are asked for after the step has run.
    const Step steps[] = {
        {"choose a built-in persona", [&] { picker.choose("butler.dry_english"); },
         [&] { return picker.agentPersonaId() == "butler.dry_english"; },
         [&] { return QStringList{"change 0 selected", QStringLiteral("change %1 selected").arg(butlerLine)}; }},
        {"make a custom persona", [&] { made = await(custom().createPersona(persona("The Sage"))); },
         [&] { return lineOf(picker, "persona:" + made.id) > 0; },
         [&] { return QStringList{"remove 13-13", "insert 13-13"}; }},
        {"edit it",
         [&] {
             // A copy keeps the id, so the update finds the stored persona, and the teaser is the
             // only field that differs.
             AgentPersona edited = made;
             edited.shortDescription = "Calm and wise";
             await(custom().updatePersona(edited));
         },
         [&] { return picker.entries()->at(13).value("shortDescription") == "Calm and wise"; },
         [&] { return QStringList{"change 13 shortDescription"}; }},
        {"delete it", [&] { await(custom().deletePersona(made.id)); },
         [&] { return lineOf(picker, "persona:" + made.id) < 0; },
         [&] { return QStringList{"remove 13-13", "insert 13-13"}; }},
    };
    for (const Step &step : steps) {
        // A new recorder for each step, set up before the change, so signals of earlier steps are
        // not counted.
        RowSignalRecorder recorder(*picker.entries());
        step.apply();
        ASSERT_TRUE(spinUntil(step.done)) << step.what;
        // Signals still queued once the condition holds are delivered here, so a surplus one also
        // fails the comparison.
        drainEvents();
        EXPECT_EQ(recorder.take(), step.expected()) << step.what;
    }
    // Equal although the butler is still chosen, since these lines hold kind and id but not
    // `selected`.
    EXPECT_EQ(lines(picker), start);
}

} // namespace persona_picker_view_model_test
