/*
 * Holds the built-in MCP server presets and answers lookups on them. The presets live in one
 * constant list; grouping copies entries out of it, while a search by id returns a pointer into
 * it. The order of the literals matters, since it decides the order of both categories and entries
 * in the grouped result.
 */
#include "features/integrations/models/mcp_catalogue.h"

namespace corvanell {

const QList<McpCatalogueEntry> &mcpCatalogue() {
    using A = McpAuthMode;
    // Built on the first call and kept until the program ends, so references and pointers to its
    // entries stay valid. Ids must be unique, because a search stops at the first match. Angle
    // brackets in an address mark the part the user replaces. The zapier preset asks for no token,
    // as the user's own id is part of its address.
    static const QList<McpCatalogueEntry> entries{
        {"zapier", "Zapier", "8,000+ apps via your Zapier MCP endpoint.", "bolt", "Productivity", McpEntryKind::byo,
         "https://actions.zapier.com/mcp/<your-id>/sse", A::none, QString("https://actions.zapier.com/mcp/"),
         "Create your Zapier MCP endpoint, then copy the SSE URL into the field below."},
        {"notion", "Notion", "Read and write your Notion workspace via an internal integration token.", "file",
         "Productivity", McpEntryKind::byo, "https://<your-mcp-host>/notion/sse", A::bearerToken,
         QString("https://www.notion.so/my-integrations"),
         QString::fromUtf8("Notion \u2192 Settings & members \u2192 My connections \u2192 New integration. Paste the "
                           "integration secret below.")},
        {"linear", "Linear", "Issues, projects, and cycles via Linear API token.", "grid", "Developer tools",
         McpEntryKind::byo, "https://<your-mcp-host>/linear/sse", A::bearerToken,
         QString("https://linear.app/settings/api"),
         QString::fromUtf8("Linear \u2192 Settings \u2192 API \u2192 Personal API keys. Create one and paste it below.")},
        {"github", "GitHub", "Repos, issues, PRs via your GitHub MCP server.", "layers", "Developer tools",
         McpEntryKind::byo, "https://<your-mcp-host>/github/sse", A::bearerToken,
         QString("https://github.com/settings/tokens"),
         QString::fromUtf8("GitHub \u2192 Settings \u2192 Developer settings \u2192 Personal access tokens "
                           "(fine-grained). Paste the token below.")},
        {"slack", "Slack", "Channels and messages via your Slack MCP server.", "chat", "Communication",
         McpEntryKind::byo, "https://<your-mcp-host>/slack/sse", A::bearerToken, QString("https://api.slack.com/apps"),
         "Create a Slack app, install it to your workspace, and paste the Bot User OAuth Token (xoxb-\u2026)."},
        {"stripe", "Stripe", "Customers, charges, subscriptions via API key.", "shield", "Business", McpEntryKind::byo,
         "https://<your-mcp-host>/stripe/sse", A::bearerToken, QString("https://dashboard.stripe.com/apikeys"),
         QString::fromUtf8("Stripe \u2192 Developers \u2192 API keys. Use a restricted key with only the permissions "
                           "your agent needs.")},
        {"sentry", "Sentry", "Recent issues + project health via Sentry token.", "flag", "Developer tools",
         McpEntryKind::byo, "https://<your-mcp-host>/sentry/sse", A::bearerToken,
         QString("https://sentry.io/settings/account/api/auth-tokens/"),
         QString::fromUtf8("Sentry \u2192 Settings \u2192 Account \u2192 API \u2192 Auth tokens. Paste below.")},
        {"postgres", "PostgreSQL", "Read-only schema + query access to your database.", "folder", "Developer tools",
         McpEntryKind::byo, "https://<your-mcp-host>/postgres/sse", A::bearerToken, std::nullopt,
         "Run an MCP-Postgres server pointed at your DB, then paste its SSE URL + auth token below."},
        {"custom", "Custom MCP server",
         QString::fromUtf8("Bring any URL \u2014 internal tools, self-hosted servers, community implementations."),
         "globe", "Other", McpEntryKind::byo, "https://your-server/mcp/sse", A::bearerToken, std::nullopt,
         "Optional bearer token if your server requires auth."},
    };
    return entries;
}

// Makes one pass over the catalogue, opening a group when a category first appears. The presets
// give Productivity (2 entries), Developer tools (4), Communication, Business and Other (1 each).
QList<std::pair<QString, QList<McpCatalogueEntry>>> groupCatalogueByCategory() {
    QList<std::pair<QString, QList<McpCatalogueEntry>>> groups;
    for (const auto &e : mcpCatalogue()) {
        // Searches all groups rather than just the last one, because a category's entries need not
        // be adjacent: sentry follows stripe from Business, yet joins linear and github in
        // Developer tools.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == e.category; });
        if (it == groups.end()) groups.append({e.category, {e}});
        else it->second.append(e);
    }
    return groups;
}

// Null means that no preset has this exact id. The pointer refers to the shared list, so the
// caller must not delete it.
const McpCatalogueEntry *findMcpCatalogueEntry(const QString &id) {
    for (const auto &e : mcpCatalogue())
        if (e.id == id) return &e;
    return nullptr;
}

} // namespace corvanell
