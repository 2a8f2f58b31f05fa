#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace corvanell {

enum class McpEntryKind { byo };
enum class McpAuthMode { none, bearerToken };

// One preset of the MCP catalogue: where the user gets the server's address
// and token. `icon` names an icon of the app's icon table.
struct McpCatalogueEntry {
    QString id;
    QString name;
    QString description;
    QString icon;
    QString category;
    McpEntryKind kind = McpEntryKind::byo;
    QString urlTemplate;
    McpAuthMode authMode = McpAuthMode::none;
    std::optional<QString> helpUrl;
    QString hint;
};

// The nine presets, in catalogue order.
const QList<McpCatalogueEntry> &mcpCatalogue();
// Categories in the order of their first entry, entries in catalogue order.
QList<std::pair<QString, QList<McpCatalogueEntry>>> groupCatalogueByCategory();
const McpCatalogueEntry *findMcpCatalogueEntry(const QString &id);

} // namespace corvanell
