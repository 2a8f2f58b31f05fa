/*
 * Checks agent skills from text to storage: parsing SKILL.md, the JSON form, token estimates,
 * merging custom skills over the bundled ones, choosing which bodies go into a prompt, and the
 * editor's form and paste checks. Most tests run a table of cases through static or free functions
 * and need no shared state. The last test seeds a repository under a temporary home, saves through
 * CustomSkillEditorModel and reads the repository back, so its closing expectation depends on all
 * the cases before it. Error texts are compared whole, so rewording one in the code means changing
 * it here as well.
 */
#include "features/skills/models/agent_skill.h"
#include "features/skills/services/agent_skill_prompt_entries.h"
#include "features/skills/viewmodels/custom_skill_editor_model.h"

#include "features/agents/app_state.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace agent_skill_test {

using namespace corvanell;

namespace {

struct SkillMdCase {
    const char *label;
    QString text;
    QString error;  // empty: parses
    QString name;
    QString description;
    QString body;
};

// The source stays at its default, which the first JSON expectation shows to be custom. The id
// doubles as the display name, so both appear with the same text in the expected JSON.
AgentSkill custom(const QString &id, const QString &description = "d", const QString &body = "b") {
    AgentSkill s;
    s.id = id;
    s.displayName = id;
    s.description = description;
    s.body = body;
    return s;
}

QStringList ids(const QList<AgentSkill> &skills) {
    QStringList out;
    for (const auto &s : skills) out << s.id;
    return out;
}

} // namespace

TEST(SkillMd, ParsesAndRefusesAsWritten) {
    // The closing delimiter is found as three dashes at the start of a line, not as a line of
    // exactly three. In "four dashes" the fourth dash therefore falls into the body, giving
    // "-\nbody". The windows case shows that a trailing line break is cut from the body while the
    // CRLF inside it stays.
    const QList<SkillMdCase> cases{
        {"plain", "---\nname: soap\ndescription: Use when notes\n---\n# Body\ntext", "", "soap", "Use when notes",
         "# Body\ntext"},
        {"blank lines first", "\n\n  \n---\nname: a\ndescription: b\n---\nbody", "", "a", "b", "body"},
        {"text first", "hello\n---\nname: a\ndescription: b\n---\n",
         "SKILL.md must start with --- frontmatter delimiter.", "", "", ""},
        {"not closed", "---\nname: a\ndescription: b\n", "SKILL.md frontmatter is not closed with ---.", "", "", ""},
        {"colon in value", "---\nname: a\ndescription: Use when: the user asks\n---\nx", "", "a",
         "Use when: the user asks", "x"},
        {"empty name", "---\nname:\ndescription: b\n---\nx", "SKILL.md frontmatter missing `name`.", "", "", ""},
        {"key case", "---\nName: a\ndescription: b\n---\nx", "SKILL.md frontmatter missing `name`.", "", "", ""},
        {"no description", "---\nname: a\n---\nx", "SKILL.md frontmatter missing `description`.", "", "", ""},
        {"name checked first", "---\n---\nx", "SKILL.md frontmatter missing `name`.", "", "", ""},
        {"windows line ends", "---\r\nname: a\r\ndescription: b c\r\n---\r\n# T\r\nline\r\n", "", "a", "b c",
         "# T\r\nline"},
        {"four dashes", "---\nname: a\ndescription: b\n----\nbody", "", "a", "b", "-\nbody"},
        {"no body", "---\nname: a\ndescription: b\n---", "", "a", "b", ""},
        {"later key wins", "---\nname: a\nname: z\ndescription: b\n---\n", "", "z", "b", ""},
        {"quotes kept", "---\nname: \"A B\"\ndescription: 'x'\n---\n", "", "\"A B\"", "'x'", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.error.isEmpty()) {
            try {
                AgentSkill::parseSkillMd(c.text);
                // Reached only when nothing was thrown; without it, a text that wrongly parses
                // would pass unnoticed. It records a failure without leaving the test, so the
                // remaining cases still run.
                ADD_FAILURE() << "parsed";
            } catch (const SkillMdFormatError &e) {
                EXPECT_EQ(e.message(), c.error);
            }
            continue;
        }
        const AgentSkill s = AgentSkill::parseSkillMd(c.text);
        // The one `name` key fills both id and display name. Category is left unset and the source
        // is custom, since neither is read from the frontmatter in these cases.
        EXPECT_EQ(s.id, c.name);
        EXPECT_EQ(s.displayName, c.name);
        EXPECT_EQ(s.description, c.description);
        EXPECT_EQ(s.body, c.body);
        EXPECT_FALSE(s.category);
        EXPECT_EQ(s.source, AgentSkillSource::custom);
    }
}

TEST(AgentSkillJson, KeysInOrderAndSourceRead) {
    AgentSkill s = custom("x");
    // The text is compared as a whole, so key order counts. Category and references are left out
    // altogether while unset; once set, they come between body and source.
    EXPECT_EQ(toCompactText(s.toJson()),
              R"({"id":"x","display_name":"x","description":"d","body":"b","source":"custom"})");
    s.category = "Writing";
    s.references.insert("r", "t");
    s.source = AgentSkillSource::bundled;
    EXPECT_EQ(toCompactText(s.toJson()), R"({"id":"x","display_name":"x","description":"d","body":"b",)"
                                         R"("category":"Writing","references":{"r":"t"},"source":"bundled"})");
    const auto read = [](const char *json) {
        return AgentSkill::fromJson(QJsonDocument::fromJson(json).object());
    };
    EXPECT_EQ(read(R"({"id":"x","display_name":"x","description":"d","body":"b","source":"bundled"})").source,
              AgentSkillSource::bundled);
    // Optional fields of the wrong type fall back instead of failing: a numeric source reads as
    // custom, and a references value that is an array reads as no references.
    EXPECT_EQ(read(R"({"id":"x","display_name":"x","description":"d","body":"b","source":7})").source,
              AgentSkillSource::custom);
    EXPECT_EQ(read(R"({"id":"x","display_name":"x","description":"d","body":"b","references":[1]})").references.size(),
              0);
    // Required fields are strict: a missing body and an id that is a number both throw, where the
    // optional fields above are forgiven.
    EXPECT_THROW(read(R"({"id":"x","display_name":"x","description":"d"})"), std::invalid_argument);
    EXPECT_THROW(read(R"({"id":1,"display_name":"x","description":"d","body":"b"})"), std::invalid_argument);
}

TEST(AgentSkillJson, TokenEstimates) {
    AgentSkill s = custom("ab", "cd", "");
    EXPECT_EQ(s.bodyTokenEstimate(), 0);
    s.body = "12345";
    // Estimates round up. At four characters to a token, 5 / 4 = 1.25 gives 2, where rounding to
    // the nearest would give 1; the teaser's 6 / 4 = 1.5 gives 2 as well. An empty body costs
    // nothing.
    EXPECT_EQ(s.bodyTokenEstimate(), 2);
    EXPECT_EQ(s.teaserTokenEstimate(), 2);  // "ab: cd" is 6 units
}

TEST(AgentSkillCatalogue, SevenBuiltInsAndOverrideGoesLast) {
    const auto &bundled = bundledAgentSkills();
    EXPECT_EQ(ids(bundled), (QStringList{"email-tone-adjuster", "meeting-notes-formatter", "safe-summary", "pdf",
                                         "docx", "xlsx", "pptx"}));
    for (const auto &s : bundled) {
        EXPECT_EQ(s.source, AgentSkillSource::bundled);
        EXPECT_EQ(s.displayName, s.id);
        EXPECT_TRUE(s.category);
    }
    // Index 3 is "pdf" in the order checked above, so reordering the bundled list breaks this line
    // too.
    EXPECT_TRUE(bundled[3].body.startsWith("> **Execution mode for this skill:** you do **not** currently have"));

    // A custom skill with a bundled id removes the bundled entry rather than taking its place in
    // the list. Seven bundled less one, plus two custom, makes eight, with the custom ones at the
    // end in the order given.
    const QList<AgentSkill> merged = mergeSkills(bundled, {custom("mine"), custom("safe-summary", "Mine")});
    EXPECT_EQ(ids(merged), (QStringList{"email-tone-adjuster", "meeting-notes-formatter", "pdf", "docx", "xlsx",
                                        "pptx", "mine", "safe-summary"}));
    EXPECT_EQ(merged.last().description, "Mine");
    // A registry made without arguments already knows the bundled skills, and an unknown id gives
    // an empty result rather than a throw.
    AgentSkillRegistry registry;
    EXPECT_FALSE(registry.byId("nothing"));
    EXPECT_EQ(registry.byId("pdf")->id, "pdf");
}

TEST(AgentSkillRelevance, TokensAndStems) {
    // Text is lowercased and split at anything but plain letters and digits; then short pieces and
    // common words are dropped and a plural "s" is cut. Common words are dropped before the cut:
    // "Use" vanishes from the first text, yet "uses" survives as "use". Only one "s" goes, so
    // "class" becomes "clas", which does no harm as long as both sides of a comparison are stemmed
    // alike.
    const struct {
        QString text;
        QSet<QString> tokens;
    } cases[] = {
        {"Use when summarising a long document, article, or conversation. Preserves nuance, flags uncertainty, "
         "avoids over-confidence.",
         {"summarising", "long", "document", "article", "conversation", "preserve", "nuance", "flag", "uncertainty",
          "avoid", "over", "confidence"}},
        {"can you summarise this article?", {"summarise", "article"}},
        {"PDFs", {"pdf"}},
        {"bus class", {"bus", "clas"}},
        {"uses", {"use"}},
        {"is it ok?", {}},
        {"user's", {"user"}},
        {"q3 report 2024", {"report", "2024"}},
        {"café naïve", {"caf"}},  // accented letters split; pieces under 3 dropped
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AgentSkillRelevance::contentTokens(c.text), c.tokens);
    }
    // Three-letter words keep their "s", which is why "bus" and "was" stay whole while the
    // four-letter "docs" is cut.
    EXPECT_EQ(AgentSkillRelevance::stem("was"), "was");
    EXPECT_EQ(AgentSkillRelevance::stem("docs"), "doc");
}

TEST(AgentSkillRelevance, TeaserOrBodyPerGrant) {
    const QList<AgentSkill> registry = mergeSkills(bundledAgentSkills(), {custom("mine", "Handles invoices")});
    // Entries follow the order of the grants, not of the registry: "mine" comes before "pdf"
    // although merging puts it last. Four grants give three entries because an id not found in the
    // registry is skipped.
    const QStringList granted{"safe-summary", "gone", "mine", "pdf"};
    const auto entries = agentSkillPromptEntries(granted, registry, "can you summarise this article?");
    ASSERT_EQ(entries.size(), 3);  // "gone" is a deleted custom skill
    EXPECT_EQ(entries[0].name, "safe-summary");
    // A filled body marks a skill judged relevant to the message; the others carry only their name
    // and when-to-use text, which keeps the prompt short.
    EXPECT_FALSE(entries[0].body.isEmpty());
    EXPECT_EQ(entries[1].name, "mine");
    EXPECT_TRUE(entries[1].body.isEmpty());
    EXPECT_EQ(entries[1].whenToUse, "Handles invoices");
    EXPECT_TRUE(entries[2].body.isEmpty());

    // None of these messages leaves a content token: "is it ok?" has only pieces under three
    // letters. With nothing to match on, all granted skills stay as teasers.
    for (const QString &message : {QString(), QString("   "), QString("is it ok?")})
        for (const auto &e : agentSkillPromptEntries(granted, registry, message)) EXPECT_TRUE(e.body.isEmpty());

    // "invoice" in the message meets "invoices" in the description only because both are stemmed
    // to "invoice".
    EXPECT_FALSE(agentSkillPromptEntries({"mine"}, registry, "my invoice please").first().body.isEmpty());
    EXPECT_FALSE(AgentSkillRelevance::isRelevant("", "anything here"));
    // Identical texts are still not relevant to each other when they hold no content tokens.
    EXPECT_FALSE(AgentSkillRelevance::isRelevant("is it", "is it"));
}

TEST(CustomSkillEditor, FormChecksInOrder) {
    // Id, description and category are trimmed before they are checked, so "  " is reported as a
    // missing id rather than a malformed one, and " soap-note " passes. The body is tested for
    // being blank but keeps its leading spaces, because indentation can carry meaning in Markdown.
    const struct {
        QString id, description, body, category, error;
    } cases[] = {
        {"  ", "d", "b", "", "Id is required."},
        {"Soap Note", "d", "b", "", "Id must be lowercase letters, digits, and hyphens only."},
        {"soap-note", " ", "b", "", "Description is required — that's the trigger string."},
        {"soap-note", "d", "   ", "", "Body is required."},
        {" soap-note ", " Use when notes ", "  indented", " ", ""},
        {"a1-b2", "d", "b", " Healthcare ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const auto built = customSkillFromForm(c.id, c.description, c.body, c.category);
        if (!c.error.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<QString>(built));
            EXPECT_EQ(std::get<QString>(built), c.error);
            continue;
        }
        // The result is either an error text or a skill. The assertion stops the test here, since
        // std::get on the wrong alternative would throw.
        ASSERT_TRUE(std::holds_alternative<AgentSkill>(built));
        const AgentSkill &s = std::get<AgentSkill>(built);
        EXPECT_EQ(s.id, c.id.trimmed());
        EXPECT_EQ(s.description, c.description.trimmed());
        EXPECT_EQ(s.body, c.body);  // as typed
        // A category of only spaces becomes no category instead of an empty one, so " " gives
        // nullopt and " Healthcare " gives "Healthcare".
        EXPECT_EQ(s.category, c.category.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(c.category.trimmed()));
    }
    // The paste form holds its name to the same rule, and reports its format failures.
    EXPECT_EQ(std::get<AgentSkill>(customSkillFromPaste("---\nname: soap-note\ndescription: d\n---\nb")).id, "soap-note");
    EXPECT_EQ(std::get<QString>(customSkillFromPaste("---\nname: Soap Note\ndescription: d\n---\nb")),
              "SKILL.md `name` must be lowercase letters, digits, and hyphens only.");
    // A blank paste gets its own message before any parsing. Other format failures come back as
    // the parser's message in the result, so callers need not catch anything.
    EXPECT_EQ(std::get<QString>(customSkillFromPaste("  \n")), "Paste a SKILL.md first.");
    EXPECT_EQ(std::get<QString>(customSkillFromPaste("name: x")), "SKILL.md must start with --- frontmatter delimiter.");
}

// Skills are stored by id: a new skill, or a pasted SKILL.md, naming a
// custom skill that exists is refused instead of replacing it; the skill
// being edited keeps its own id.
TEST(CustomSkillEditor, AnIdInUseIsRefusedUnlessItIsTheSkillBeingEdited) {
    corvanell::test::TempHome home;
    corvanell::test::AppState state;
    auto &repo = state.read(customAgentSkillRepositoryProvider);
    // These two skills fix the first two places in the stored list that the end of the test
    // compares.
    for (const char *id : {"soap-note", "triage"}) {
        AgentSkill skill = std::get<AgentSkill>(customSkillFromForm(id, "Stored", "Stored body", ""));
        corvanell::test::await(repo.upsert(skill));
    }
    const auto paste = [](const QString &name) {
        return QStringLiteral("---\nname: %1\ndescription: Pasted\n---\nPasted body").arg(name);
    };
    const struct {
        const char *name;
        QString editing;  // empty: "Create custom skill"
        bool pasteMode;
        QString id;       // the form's id, or the pasted name
        QString error;
    } cases[] = {
        {"a new skill by form", "", false, "soap-note", R"(A custom skill with id "soap-note" already exists.)"},
        {"a new skill by paste", "", true, "triage", R"(A custom skill with id "triage" already exists.)"},
        {"a paste naming another skill while editing", "soap-note", true, "triage",
         R"(A custom skill with id "triage" already exists.)"},
        {"the edited skill itself", "soap-note", false, "soap-note", ""},
        {"a new id", "", true, "intake", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh editor but shares the repository, so what one case saves is there
        // for the next. The order of the rows matters.
        CustomSkillEditorModel editor(state.container);
        // An empty id leaves the editor creating a new skill rather than editing one.
        editor.load(c.editing);
        ASSERT_EQ(editor.editing(), !c.editing.isEmpty());
        // Properties are set by name, which the compiler can't check. For a name the class doesn't
        // declare, Qt just adds a dynamic property, so a renamed property shows up only as a wrong
        // result below.
        editor.setProperty("pasteMode", c.pasteMode);
        if (c.pasteMode) {
            editor.setProperty("pasted", paste(c.id));
        } else {
            editor.setProperty("skillId", c.id);
            editor.setProperty("description", "Typed");
            editor.setProperty("body", "Typed body");
        }
        bool saved = false;
        // Connected before the save starts, as a signal sent earlier would be missed. It must fire
        // exactly when no error is reported.
        QObject::connect(&editor, &CustomSkillEditorModel::saved, [&] { saved = true; });
        corvanell::test::await(editor.saveTask());
        EXPECT_EQ(editor.error(), c.error);
        EXPECT_EQ(saved, c.error.isEmpty());
    }
    // Only the edit and the new id were stored.
    QStringList bodies;
    // An edit keeps the skill's place in the list, and a new skill goes to the end. "triage" still
    // holds its stored body, which shows the refused saves wrote nothing.
    for (const auto &s : repo.loadAll()) bodies << s.id + ": " + s.body;
    EXPECT_EQ(bodies, QStringList({"soap-note: Typed body", "triage: Stored body", "intake: Pasted body"}));
}

} // namespace agent_skill_test
