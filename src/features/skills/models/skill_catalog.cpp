/*
 * Holds the built-in list of catalogue skills and derives from it what a browsing screen needs:
 * the category names and the entries that pass a search, grouped into sections. The list is built
 * once and shared by reference. The two query functions take the catalogue as a parameter and keep
 * no state, so they work on another list as well, and their results hold copies of the entries.
 */
#include "features/skills/models/skill_catalog.h"

#include <algorithm>

namespace corvanell {

namespace {
// The values fill CatalogSkill by position, so their order must follow the struct's fields. The
// author is the same for each entry and goes in before the schedule, although the schedule is the
// last parameter.
CatalogSkill entry(const char *id, const char *name, const char *description, const char *category,
                   const char *icon, QStringList integrations, QStringList permissions, const char *schedule) {
    return {QString::fromUtf8(id),       QString::fromUtf8(name), QString::fromUtf8(description),
            QString::fromUtf8(category), QString::fromUtf8(icon), std::move(integrations),
            std::move(permissions),      QStringLiteral("Corvanell"), QString::fromUtf8(schedule)};
}
} // namespace

const QList<CatalogSkill> &skillCatalog() {
    // Built on the first call, with initialisation that C++ makes thread-safe; the returned
    // reference stays valid until static objects are destroyed at exit.
    static const QList<CatalogSkill> catalog{
        entry("inbox_zero", "Inbox Zero",
              "Triages your inbox each morning: categorises, drafts replies, archives the noise.", "Email", "inbox",
              {"gmail"}, {"canSendMessages"}, "Every weekday at 8am"),
        entry("daily_brief", "Daily Brief", "Morning digest of your calendar, top emails, and news you care about.",
              "Productivity", "wb_sunny", {"google_calendar", "gmail"}, {}, "Every day at 7:30am"),
        entry("meeting_summarizer", "Meeting Summarizer",
              "Turns meeting transcripts into structured notes, action items, and follow-ups.", "Meetings",
              "summarize", {"google_calendar"}, {}, ""),
        entry("calendar_triage", "Calendar Triage",
              "Declines low-value meetings, suggests reshuffles, protects deep work time.", "Meetings", "event",
              {"google_calendar"}, {"canSendMessages"}, ""),
        entry("pr_reviewer", "PR Reviewer",
              "Reviews incoming pull requests, flags style issues, suggests improvements.", "Developer", "merge_type",
              {"github"}, {}, ""),
        entry("content_calendar", "Content Calendar",
              "Plans your content week, drafts posts, and schedules publication.", "Content", "edit_calendar",
              {"notion"}, {}, "Every Monday at 9am"),
        entry("expense_tracker", "Expense Tracker",
              "Watches your inbox for receipts, categorises them, builds a monthly report.", "Finance",
              "receipt_long", {"gmail"}, {}, ""),
        entry("habit_coach", "Habit Coach",
              "Daily check-ins on your habits, celebrates streaks, nudges you when you slip.", "Personal",
              "self_improvement", {}, {}, "Every evening at 9pm"),
        entry("newsletter_writer", "Newsletter Writer",
              "Takes your weekly notes and turns them into a polished newsletter draft.", "Content", "article",
              {"notion"}, {}, ""),
        entry("research_digest", "Research Digest",
              "Scans your topics of interest and builds a weekly reading digest with summaries.", "Research",
              "library_books", {}, {}, "Every Sunday at 6pm"),
        entry("task_router", "Task Router",
              "When messages come in, decides which of your agents should handle them and hands off.",
              "Orchestration", "call_split", {}, {"canDelegate"}, ""),
        entry("standup_composer", "Standup Composer",
              "Drafts your daily standup message from your commit history and meeting notes.", "Developer",
              "meeting_room", {"github"}, {}, "Every weekday at 9:15am"),
    };
    return catalog;
}

QStringList skillCategories(const QList<CatalogSkill> &catalog) {
    QStringList out;
    for (const auto &s : catalog)
        if (!out.contains(s.category)) out.append(s.category);
    std::sort(out.begin(), out.end());  // UTF-16 code units
    return out;
}

QList<SkillSection> skillsByCategory(const QList<CatalogSkill> &catalog, const QString &search,
                                     const std::optional<QString> &category) {
    const QString needle = search.toLower();
    QList<SkillSection> sections;
    for (const auto &s : catalog) {
        // No category lets every entry through, but a category holding an empty string matches
        // just entries whose category is empty.
        if (category && s.category != *category) continue;
        // Name, description and category are searched as one text, so a match may run across a
        // boundary: "brief morning" finds Daily Brief, whose description starts with "Morning". An
        // empty search skips this test.
        if (!needle.isEmpty() &&
            !(s.name + QLatin1Char(' ') + s.description + QLatin1Char(' ') + s.category).toLower().contains(needle))
            continue;
        // A section is made when its first matching entry turns up, so no section is empty.
        // Searching the built-in catalogue for "meeting" gives Meetings with Meeting Summarizer
        // and Calendar Triage, then Developer with Standup Composer, whose description mentions
        // meeting notes.
        auto it = std::find_if(sections.begin(), sections.end(), [&](const SkillSection &x) { return x.first == s.category; });
        if (it == sections.end())
            sections.append({s.category, {s}});
        else
            it->second.append(s);
    }
    return sections;
}

} // namespace corvanell
