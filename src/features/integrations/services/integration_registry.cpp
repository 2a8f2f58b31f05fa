/*
 * Holds a fixed catalogue of integrations and answers lookups over it. Each adapter is plain
 * descriptive data, set once in its constructor, and its connect and disconnect operations only
 * wait on the clock they are given. The catalogue is built on first use and then shared. Registry
 * lookups scan their adapter list in order, and the categories are derived from the entries
 * themselves, so there is no second list to keep in step.
 */
#include "features/integrations/services/integration_registry.h"

#include "core/utils/clock.h"

#include <algorithm>

namespace corvanell {

// The strings are taken by value and moved into place, so temporaries, such as those of the table
// below, are not copied again.
IntegrationAdapter::IntegrationAdapter(QString id, QString displayName, QString description, QString iconName,
                                       QString category, QStringList requiredScopes)
    : m_id(std::move(id)), m_displayName(std::move(displayName)), m_description(std::move(description)),
      m_iconName(std::move(iconName)), m_category(std::move(category)), m_requiredScopes(std::move(requiredScopes)) {}

// The wait runs on the clock passed in, so that clock decides how long it takes in real time. The
// clock is held by reference and must outlive the task. No member is read or changed, so the
// result does not depend on which adapter is asked and no connected state is kept here.
QCoro::Task<bool> IntegrationAdapter::connect(Clock &clock) const {
    co_await clock.sleep(kConnectDelay);
    co_return true;
}

// Yields no value: completion alone tells the caller that the delay has passed. The clock must
// outlive this task too.
QCoro::Task<> IntegrationAdapter::disconnect(Clock &clock) const { co_await clock.sleep(kDisconnectDelay); }

// The list is a function-local static: the first call builds it, even when several threads arrive
// together, and the returned reference stays valid until the program shuts down. Being const, it
// can be shared without copying.
const QList<IntegrationAdapter> &allIntegrationAdapters() {
    // Each entry gives id, display name, description, icon name, category and scopes, in that
    // order. The first five are all strings, so swapping two of them still compiles. Ids must be
    // unique, because a lookup stops at the first match. Icons and scopes may repeat: "cloud"
    // serves both onedrive and salesforce. A category exists only through the entries that name
    // it, so a different spelling creates a new one.
    static const QList<IntegrationAdapter> adapters{
        {"gmail", "Gmail", "Read, draft, and send emails on your behalf.", "email", "Communication",
         {"read", "send", "draft"}},
        {"google_calendar", "Google Calendar", "Manage events, check availability, send invites.", "calendar_today",
         "Productivity", {"read", "write"}},
        {"outlook", "Outlook", "Email and calendar via Microsoft Graph.", "email", "Communication",
         {"Mail.ReadWrite", "Calendars.ReadWrite"}},
        {"onedrive", "OneDrive", "Microsoft cloud file storage.", "cloud", "Productivity", {"Files.ReadWrite"}},
        {"teams", "Microsoft Teams", "Team chat and channels.", "groups", "Communication",
         {"ChannelMessage.Send", "Channel.ReadBasic.All"}},
        {"onenote", "OneNote", "Microsoft note-taking and knowledge base.", "note", "Productivity",
         {"Notes.ReadWrite"}},
        {"todo", "Microsoft To Do", "Personal task management.", "checklist", "Productivity", {"Tasks.ReadWrite"}},
        {"planner", "Microsoft Planner", "Team project and task management.", "view_kanban", "Productivity",
         {"Tasks.ReadWrite"}},
        {"slack", "Slack", "Send and read messages in your workspace.", "chat", "Communication", {"read", "write"}},
        {"notion", "Notion", "Access and edit your Notion pages and databases.", "description", "Productivity",
         {"read", "write"}},
        {"whatsapp", "WhatsApp", "Send and receive WhatsApp messages.", "message", "Communication", {"read", "send"}},
        {"telegram", "Telegram", "Send and receive Telegram messages.", "telegram", "Communication",
         {"read", "send"}},
        {"discord", "Discord", "Post in servers and DMs, read channels.", "forum", "Communication",
         {"read_messages", "send_messages"}},
        {"trello", "Trello", "Manage boards, lists, and cards.", "view_kanban", "Productivity",
         {"read_boards", "write_cards"}},
        {"github", "GitHub", "Read repos, triage issues, review pull requests.", "code", "Developer",
         {"repo", "issues", "pull_requests"}},
        {"home_assistant", "Home Assistant", "Control lights, switches, scenes, and sensors.", "home", "Smart Home",
         {"entities", "services"}},
        {"philips_hue", "Philips Hue", "Control Hue lights, scenes, and routines.", "lightbulb", "Smart Home",
         {"lights", "scenes"}},
        {"apple_health", "Apple Health", "Read steps, heart rate, sleep, and workouts.", "favorite", "Health",
         {"read"}},
        {"whoop", "WHOOP", "Read strain, recovery, and sleep from WHOOP.", "monitor_heart", "Health",
         {"read:recovery", "read:sleep"}},
        {"plaid", "Plaid", "Link bank accounts and read balances and transactions (read-only).", "account_balance",
         "Finance", {"accounts", "transactions"}},
        {"stripe", "Stripe", "Manage customers, charges, and invoices in your Stripe account.", "credit_card",
         "Finance", {"read_customers", "read_charges", "write_invoices"}},
        {"twitter", "X (Twitter)", "Post tweets, read mentions, and manage direct messages.", "alternate_email",
         "Social", {"tweet.read", "tweet.write", "dm.read"}},
        {"linkedin", "LinkedIn", "Post updates, read messages, and track connections.", "work", "Social",
         {"w_member_social", "r_liteprofile"}},
        {"instagram", "Instagram", "Read DMs and comments on your Instagram account.", "photo_camera", "Social",
         {"instagram_basic", "instagram_manage_messages"}},
        {"hubspot", "HubSpot", "Manage contacts, deals, and activity in your HubSpot CRM.", "hub", "CRM",
         {"crm.contacts.read", "crm.deals.write"}},
        {"salesforce", "Salesforce", "Work with leads, opportunities, and reports in Salesforce.", "cloud", "CRM",
         {"api", "refresh_token"}},
    };
    return adapters;
}

// The match is exact and case-sensitive: "gmail" is found, "Gmail" is not. An unknown id gives
// nullptr, which callers must test for. The pointer refers into the registry's own list and is not
// the caller's to delete.
const IntegrationAdapter *IntegrationRegistry::byId(const QString &id) const {
    // The loop variable has to be a reference. With a copy, the returned address would point to an
    // object destroyed at the end of the iteration.
    for (const auto &adapter : m_adapters)
        if (adapter.id() == id) return &adapter;
    return nullptr;
}

// Each category appears once, however many adapters share it. With the table above the result is
// CRM, Communication, Developer, Finance, Health, Productivity, Smart Home, Social.
QStringList IntegrationRegistry::allCategories() const {
    // Collected in order of first appearance, starting with Communication and Productivity for
    // that table; the sort then makes the result independent of the order of the entries.
    QStringList categories;
    for (const auto &adapter : m_adapters)
        if (!categories.contains(adapter.category())) categories << adapter.category();
    // By character codes, so upper-case "CRM" comes before "Communication".
    std::sort(categories.begin(), categories.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return categories;
}

} // namespace corvanell
