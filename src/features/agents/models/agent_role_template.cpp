/*
 * Holds the built-in role templates, looks them up by id, and converts templates to and from JSON.
 * The roles are assembled once, on first request, and shared by reference afterwards; lookup scans
 * that same list and hands out copies. A role's tools and its required capabilities are separate
 * lists that nothing here checks against each other, so they have to be edited together. In JSON
 * the capabilities become an object keyed by integration, which affects their order and any
 * duplicates on the way back.
 */
#include "features/agents/models/agent_role_template.h"

#include "core/storage/json_fields.h"

namespace corvanell {

using namespace json_fields;

namespace {

using Cap = ToolCapability;

// Turns plain literals into a template, so the table below stays compact. The token limit is a
// plain number here, so each role built this way has one, while the prompt addition stays unset
// unless it is given.
AgentRoleTemplate role(const char *id, const char *displayName, const char *icon, const char *description,
                       QStringList tools, QStringList boundaries, qint64 maxOutputTokens,
                       QList<RequiredCapability> capabilities, std::optional<QString> promptAddition = {}) {
    AgentRoleTemplate r;
    r.id = QString::fromUtf8(id);
    r.displayName = QString::fromUtf8(displayName);
    r.iconName = QString::fromUtf8(icon);
    // Decoding as UTF-8 matters: the scriptwriter's description contains a long dash, which a
    // Latin-1 conversion would garble.
    r.description = QString::fromUtf8(description);
    r.enabledTools = std::move(tools);
    r.suggestedBoundaries = std::move(boundaries);
    r.maxOutputTokens = maxOutputTokens;
    r.requiredCapabilities = std::move(capabilities);
    r.systemPromptAddition = std::move(promptAddition);
    return r;
}

// The order of the entries is the order callers see. Each id must be unique, because the lookup
// stops at the first match.
QList<AgentRoleTemplate> makeBuiltInRoles() {
    QList<AgentRoleTemplate> roles;
    // Each inner pair is an integration id and the capabilities needed there. The mail, calendar
    // and task tools of this role just list or read, so read is enough for all four integrations.
    roles << role("personal_assistant", "Personal assistant", "person",
                  "Broad helper for email, calendar, notes, and tasks across Google and Microsoft.",
                  {"calculator", "current_time", "memory_remember", "memory_recall", "gmail_list_messages",
                   "gmail_read_message", "calendar_list_events", "outlook_list_messages", "outlook_list_events",
                   "todo_list_tasks"},
                  {"Always ask before sending any email or message.",
                   "Never share personal information without confirmation."},
                  1500,
                  {{"gmail", {Cap::read}}, {"calendar", {Cap::read}}, {"outlook", {Cap::read}}, {"todo", {Cap::read}}});
    // Creating a draft is covered by modify, not send. Both mail entries leave out read because
    // this role has no tool that lists or opens messages.
    roles << role("scriptwriter", "Scriptwriter", "edit_note",
                  "Writes scripts, blog posts, email copy, and social captions. Drafts only — never sends.",
                  {"calculator", "current_time", "memory_remember", "memory_recall", "web_search", "gmail_create_draft",
                   "outlook_create_draft", "browser_navigate", "browser_read"},
                  {"Never send drafts — the user always reviews first.",
                   "Match the user's tone and voice from past work."},
                  3000, {{"gmail", {Cap::modify}}, {"outlook", {Cap::modify}}, {"browser", {Cap::read}}});
    // Mail needs read for triage and modify for drafts, archiving, labels and moves. The calendar
    // is limited to read, as its one tool lists events. No send capability is requested, in line
    // with the first boundary.
    roles << role("email_assistant", "Email assistant", "mail",
                  "Triages inbox, drafts replies, flags urgent messages across Gmail and Outlook.",
                  {"current_time", "memory_remember", "memory_recall", "gmail_list_messages", "gmail_read_message",
                   "gmail_create_draft", "outlook_list_messages", "outlook_read_message", "outlook_create_draft",
                   "outlook_archive", "outlook_trash", "outlook_modify_labels", "outlook_list_folders",
                   "outlook_move_to_folder", "calendar_list_events"},
                  {"Always ask before sending a drafted reply.",
                   "Flag emails about money, legal, or personal health for manual review."},
                  1000,
                  {{"gmail", {Cap::read, Cap::modify}},
                   {"outlook", {Cap::read, Cap::modify}},
                   {"calendar", {Cap::read}}});
    // Both calendars need modify as well as read, since the role creates and updates events in
    // each.
    roles << role("calendar_manager", "Calendar manager", "event",
                  "Schedules meetings, manages availability, resolves conflicts across Google and Outlook calendars.",
                  {"current_time", "memory_remember", "memory_recall", "calendar_list_events", "calendar_create_event",
                   "calendar_update_event", "outlook_list_events", "outlook_create_event", "outlook_update_event"},
                  {"Always ask before moving an existing meeting.",
                   "Protect focus blocks — never double-book them without asking."},
                  600, {{"calendar", {Cap::read, Cap::modify}}, {"outlook", {Cap::read, Cap::modify}}});
    // Creating and completing tasks is what calls for modify here, next to read for the listings.
    roles << role("project_manager", "Project manager", "checklist",
                  "Tracks tasks, plans sprints, coordinates across Microsoft To Do, Planner, and Notion.",
                  {"current_time", "memory_remember", "memory_recall", "todo_list_tasks", "todo_create_task",
                   "todo_complete_task", "planner_list_tasks", "planner_create_task", "planner_update_task"},
                  {"Always confirm before deleting or completing someone else's task.",
                   "Surface blockers proactively instead of letting them sit."},
                  1500, {{"todo", {Cap::read, Cap::modify}}, {"planner", {Cap::read, Cap::modify}}});
    // Read is enough for each integration: the drive, notebook and browser tools here fetch
    // content and change nothing.
    roles << role("researcher", "Researcher", "science",
                  "Gathers information from the web and documents, takes notes, produces summaries.",
                  {"calculator", "current_time", "memory_remember", "memory_recall", "web_search", "browser_navigate",
                   "browser_read", "drive_list_files", "drive_read_file", "onenote_search", "onenote_read_page"},
                  {"Always cite sources with URLs.", "Flag conflicting information rather than picking one answer."},
                  2500, {{"browser", {Cap::read}}, {"drive", {Cap::read}}, {"onenote", {Cap::read}}});
    // The code and file tools have no entry among the capabilities; the browser is the one
    // integration named. The limit of 4000 output tokens is the highest of the built-in roles.
    roles << role("developer", "Developer", "code",
                  "Writes and runs code, reads files, executes small snippets, captures screenshots.",
                  {"calculator", "current_time", "memory_remember", "memory_recall", "web_search", "code_runner",
                   "file_reader", "browser_navigate", "browser_read", "browser_screenshot"},
                  {"Never run destructive code without explicit confirmation.",
                   "Explain what code does before executing it."},
                  4000, {{"browser", {Cap::read}}});
    // The one built-in role with a prompt addition. It asks for bare path data in a 100x100 box,
    // so a change to that wording changes the form of the replies. The adjacent literals join into
    // a single string, and each piece needs its trailing space to keep words apart.
    roles << role("designer", "Designer", "palette",
                  "Generates SVG shapes, layout suggestions, and visual ideas. Powers the Teams Board custom-shape "
                  "designer.",
                  {"current_time", "memory_remember", "memory_recall", "web_search", "browser_navigate", "browser_read",
                   "browser_screenshot"},
                  {"Never invent visual content the user did not ask for.",
                   "Confirm the intended use of a shape before iterating on multiple variants."},
                  2000, {{"browser", {Cap::read}}},
                  QStringLiteral("You are a visual designer. Your speciality is producing compact SVG shapes, simple "
                                 "layouts, and visual suggestions. When asked for an SVG shape, return only the path "
                                 "data (`d=` attribute content) using a 100x100 viewBox; never wrap it in <svg> tags "
                                 "or commentary. Use only the M, L, C, Q, A, Z commands. Keep paths under 200 "
                                 "commands."));
    // The one built-in role that asks for send, because teams_post_message posts directly; its
    // boundaries therefore call for asking before a public post. The other three integrations are
    // only read.
    roles << role("team_coordinator", "Team coordinator", "groups",
                  "Keeps the team in sync via Slack and Teams, tracks tasks, surfaces what matters.",
                  {"current_time", "memory_remember", "memory_recall", "teams_list_channels", "teams_post_message",
                   "todo_list_tasks", "planner_list_tasks", "calendar_list_events"},
                  {"Always ask before posting in a public channel.",
                   "Never @here or @channel without explicit permission."},
                  600,
                  {{"teams", {Cap::read, Cap::send}},
                   {"todo", {Cap::read}},
                   {"planner", {Cap::read}},
                   {"calendar", {Cap::read}}});
    return roles;
}

} // namespace

// The first nine names are the icons of the built-in roles, in the same order; smart_toy is used
// by none of them. A built-in role given a new icon needs its name added here to stay in the list.
const QStringList &agentRoleIconNames() {
    static const QStringList names{
        QStringLiteral("person"),    QStringLiteral("edit_note"), QStringLiteral("mail"),  QStringLiteral("event"),
        QStringLiteral("checklist"), QStringLiteral("science"),   QStringLiteral("code"),  QStringLiteral("palette"),
        QStringLiteral("groups"),    QStringLiteral("smart_toy"),
    };
    return names;
}

OrderedJson AgentRoleTemplate::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["displayName"] = displayName.toStdString();
    j["description"] = description.toStdString();
    j["iconName"] = iconName.toStdString();
    j["enabledTools"] = textArray(enabledTools);
    // From here on, unset or empty members are left out, so a minimal template has just the five
    // keys above.
    if (systemPromptAddition) j["systemPromptAddition"] = systemPromptAddition->toStdString();
    if (!suggestedBoundaries.isEmpty()) j["suggestedBoundaries"] = textArray(suggestedBoundaries);
    if (maxOutputTokens) j["maxOutputTokens"] = *maxOutputTokens;
    if (!requiredCapabilities.isEmpty()) {
        OrderedJson map = OrderedJson::object();
        // A list of pairs becomes an object: gmail with read and modify turns into the key gmail
        // with an array of two names. If two entries had the same integration id, the later one
        // would replace the earlier.
        for (const auto &entry : requiredCapabilities) {
            OrderedJson names = OrderedJson::array();
            for (const auto c : entry.capabilities) names.push_back(enumName(toolCapabilityNames, c).toStdString());
            map[entry.integrationId.toStdString()] = std::move(names);
        }
        j["requiredCapabilities"] = std::move(map);
    }
    return j;
}

// Id, display name and description must be present as text; the rest has a fallback or stays
// unset.
AgentRoleTemplate AgentRoleTemplate::fromJson(const QJsonObject &json) {
    AgentRoleTemplate r;
    r.id = requiredText(json, QStringLiteral("id"));
    r.displayName = requiredText(json, QStringLiteral("displayName"));
    r.description = requiredText(json, QStringLiteral("description"));
    r.iconName = textOr(json, QStringLiteral("iconName"), kDefaultRoleIconName);
    r.enabledTools = textListOr(json, QStringLiteral("enabledTools"));
    r.systemPromptAddition = optionalText(json, QStringLiteral("systemPromptAddition"));
    r.suggestedBoundaries = textListOr(json, QStringLiteral("suggestedBoundaries"));
    r.maxOutputTokens = optionalTruncatedInt(json, QStringLiteral("maxOutputTokens"));
    const QJsonValue capabilities = json.value(QStringLiteral("requiredCapabilities"));
    // Anything but an object is passed over and leaves the list empty, more leniently than the
    // delegation rules of an agent, where a wrong type is an error.
    if (capabilities.isObject()) {
        // Kept in a local so that begin() and end() belong to the same live object.
        const QJsonObject map = capabilities.toObject();
        // QJsonObject walks its keys in sorted order, not in the order they were written. The
        // email assistant's gmail, outlook, calendar would come back as calendar, gmail, outlook.
        for (auto it = map.begin(); it != map.end(); ++it) {
            // An integration whose value is not an array is dropped altogether, whereas one with
            // an empty array is kept with no capabilities.
            if (!it.value().isArray()) continue;
            RequiredCapability entry{it.key(), {}};
            for (const auto &name : it.value().toArray()) {
                // Tested before the lookup below, which would otherwise turn a number or null into
                // read instead of skipping it.
                if (!name.isString()) continue;
                // A name that is no capability counts as the mildest one.
                const auto capability = enumFromName(toolCapabilityNames, name, ToolCapability::read);
                // Keeps the first occurrence of each capability. Since unknown names become read,
                // an unknown name followed by the name of read yields one entry, not two.
                if (!entry.capabilities.contains(capability)) entry.capabilities.append(capability);
            }
            r.requiredCapabilities.append(std::move(entry));
        }
    }
    return r;
}

const QList<AgentRoleTemplate> &builtInRoleTemplates() {
    // Initialised once, even if several threads make the first call together; the returned
    // reference stays valid until the program ends.
    static const QList<AgentRoleTemplate> roles = makeBuiltInRoles();
    return roles;
}

// Takes an optional so that an agent's roleTemplateId can be passed directly; no id and an unknown
// id both give an empty result. The comparison is exact, including case, and covers the built-in
// roles alone.
std::optional<AgentRoleTemplate> findAgentRoleTemplate(const std::optional<QString> &id) {
    if (!id) return std::nullopt;
    for (const auto &r : builtInRoleTemplates())
        if (r.id == *id) return r;
    return std::nullopt;
}

} // namespace corvanell
