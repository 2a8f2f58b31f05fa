/*
 * Checks the built-in skill catalogue, its search and grouping, the one-line summaries of builder
 * steps, and the integration chips given for a skill. The catalogue and summary tests call free
 * functions on plain values. The chip tests build SkillMarketplaceModel on a container whose local
 * storage lies in a temporary home, so storage has to be initialised and filled before the model
 * is made.
 */
#include "features/skills/models/skill_catalog.h"
#include "features/skills/viewmodels/skill_builder_model.h"
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "features/integrations/viewmodels/integrations_notifier.h"
#include "features/skills/viewmodels/skill_marketplace_model.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace skill_catalog_test {

using namespace corvanell;

namespace {

// "Category: A, B; Category: C" for the sections as grouped.
QString sections(const QList<SkillSection> &list) {
    // Flattening to one string lets a single comparison cover the order of sections, the order
    // within each, and any missing or extra skill.
    QStringList parts;
    for (const auto &section : list) {
        QStringList names;
        for (const auto &s : section.second) names << s.name;
        parts << section.first + ": " + names.join(", ");
    }
    return parts.join("; ");
}

} // namespace

TEST(SkillCatalog, TwelveEntriesAndSortedCategories) {
    const auto &catalog = skillCatalog();
    ASSERT_EQ(catalog.size(), 12);
    for (const auto &s : catalog) EXPECT_EQ(s.author, "Corvanell");
    // Twelve entries share nine categories, so repeats are merged. The sorting applies only to
    // this list; the grouped sections below start with Email and are not alphabetical.
    EXPECT_EQ(skillCategories(catalog), (QStringList{"Content", "Developer", "Email", "Finance", "Meetings",
                                                     "Orchestration", "Personal", "Productivity", "Research"}));
    // These checks go by position, so inserting or moving a catalogue entry means updating the
    // indexes.
    EXPECT_TRUE(catalog[7].integrations.isEmpty());                                       // Habit Coach
    EXPECT_EQ(catalog[1].integrations, (QStringList{"google_calendar", "gmail"}));  // Daily Brief
}

TEST(SkillCatalog, SearchAndCategory) {
    // Search ignores case and looks beyond the name: "inbox" also finds Expense Tracker, whose
    // name and category don't contain it. A category given as well narrows the result further.
    // When nothing matches there are no sections at all, rather than empty ones.
    const struct {
        QString search;
        std::optional<QString> category;
        QString expected;
    } cases[] = {
        {"", std::nullopt,
         "Email: Inbox Zero; Productivity: Daily Brief; Meetings: Meeting Summarizer, Calendar Triage; Developer: PR "
         "Reviewer, Standup Composer; Content: Content Calendar, Newsletter Writer; Finance: Expense Tracker; "
         "Personal: Habit Coach; Research: Research Digest; Orchestration: Task Router"},
        {"inbox", std::nullopt, "Email: Inbox Zero; Finance: Expense Tracker"},
        {"MEETING", std::nullopt, "Meetings: Meeting Summarizer, Calendar Triage; Developer: Standup Composer"},
        {"pull", QString("Developer"), "Developer: PR Reviewer"},
        {"zebra", std::nullopt, ""},
        {"", QString("developer"), ""},  // categories compare exactly
        {"  inbox", std::nullopt, ""},    // the search text is not trimmed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_EQ(sections(skillsByCategory(skillCatalog(), c.search, c.category)), c.expected);
    }
}

TEST(SkillBuilder, StepSummaries) {
    // One step is reused while its kind changes, and earlier fields stay set. The action summary
    // still says nothing is chosen although an expression is present, so each summary depends on
    // the field of its own kind.
    SkillStep step;
    step.kind = SkillStepKind::trigger;
    EXPECT_EQ(skillStepSummary(step), "When: manual");
    step.kind = SkillStepKind::condition;
    EXPECT_EQ(skillStepSummary(step), "No condition set");
    step.expression = "n > 1";
    EXPECT_EQ(skillStepSummary(step), "If: n > 1");
    step.kind = SkillStepKind::action;
    EXPECT_EQ(skillStepSummary(step), "No action chosen");
    step.actionId = "web_search";
    EXPECT_EQ(skillStepSummary(step), "Do: web_search");
    step.kind = SkillStepKind::output;
    step.channel = OutputChannel::canvas;
    EXPECT_EQ(skillStepSummary(step), "Send to: canvas");
    step.kind = SkillStepKind::branch;
    // One branch with no steps in it. The summary counts branches, not the steps inside them, so a
    // second empty one makes it 2.
    step.branches = {{}};
    EXPECT_EQ(skillStepSummary(step), "1 branches");
    step.branches.append(QList<SkillStep>{});
    EXPECT_EQ(skillStepSummary(step), "2 branches");
}

namespace {

// The skills screen's model over the app's stores in a temporary home.
class SkillRequirementsTest : public corvanell::test::TempHomeTest {
protected:
    void SetUp() override { corvanell::test::await(container.read(localStorageProvider).initialize()); }
    // Runs after the test body has ended, so a model declared there is already destroyed when its
    // container is disposed.
    void TearDown() override { container.dispose(); }
    QStringList chips(SkillMarketplaceModel &model, const QString &skillId) {
        QStringList out;
        // For a skill without this key, value() gives an invalid QVariant and toList() an empty
        // list, so the loop simply doesn't run.
        for (const auto &v : model.skillDetail(skillId).value("integrations").toList()) {
            const QVariantMap m = v.toMap();
            out << m.value("id").toString() + "=" + m.value("label").toString() +
                       (m.value("connected").toBool() ? " connected" : " not connected");
        }
        return out;
    }
    Container container;
};

} // namespace

TEST_F(SkillRequirementsTest, RequiresChipsNameTheAppAndItsStatusInOrder) {
    // Stored by an earlier session: Gmail connected, the calendar in the
    // error state (which is not connected).
    corvanell::test::await(container.read(localStorageProvider)
                               .setString(IntegrationsNotifier::kStorageKey,
                                          R"({"gmail":"connected","google_calendar":"error"})"));
    // Made after the statuses are stored, so its first read already sees them.
    SkillMarketplaceModel model(container);
    // The chips follow the order of the skill's own integrations, not of the stored statuses,
    // where gmail comes first.
    EXPECT_EQ(chips(model, "daily_brief"),
              (QStringList{"google_calendar=Google Calendar not connected", "gmail=Gmail connected"}));
    EXPECT_EQ(chips(model, "inbox_zero"), QStringList{"gmail=Gmail connected"});
    EXPECT_TRUE(chips(model, "habit_coach").isEmpty());
    // An unknown skill gives no chips, just like one that needs no integrations, and is not
    // treated as an error.
    EXPECT_TRUE(chips(model, "no_such_skill").isEmpty());
}

} // namespace skill_catalog_test
