/*
 * Derives two facts from a tool's name alone: which app it belongs to and how risky it is. The two
 * functions are independent and keep no state beyond constant tables. The app id is matched with
 * case intact, while the risk guess works on a lower-cased copy.
 */
#include "shared/services/llm/tool_capability.h"

#include <QStringList>

namespace corvanell {

namespace {

QString beforeFirstSeparator(const QString &text) {
    const qsizetype underscore = text.indexOf(u'_');
    const qsizetype dot = text.indexOf(u'.');
    qsizetype at = -1;
    if (underscore >= 0 && dot >= 0)
        at = std::min(underscore, dot);
    else
        at = underscore >= 0 ? underscore : dot;
    return at < 0 ? text : text.left(at);
}

} // namespace

QString extractIntegrationId(const QString &toolName) {
    static const QString mcpPrefix = QStringLiteral("mcp_");
    // Returns before the built-in checks, so "mcp_calculator" gives "calculator" rather than
    // "core".
    if (toolName.startsWith(mcpPrefix)) return beforeFirstSeparator(toolName.mid(mcpPrefix.size()));
    if (toolName == u"calculator" || toolName == u"current_time" || toolName == u"propose_action" ||
        toolName.startsWith(u"memory_") || toolName.startsWith(u"memory."))
        return QStringLiteral("core");
    // Tested before the general cut, which would reduce each skill to the same "skill".
    if (toolName.startsWith(u"skill_")) return toolName;
    return beforeFirstSeparator(toolName);
}

ToolCapability inferCapabilityFromName(const QString &toolName) {
    struct WordList {
        ToolCapability capability;
        QStringList words;
    };
    static const std::array<WordList, 5> lists{{
        {ToolCapability::spend,
         {"charge", "pay", "purchase", "buy", "subscribe", "donate", "order", "checkout"}},
        {ToolCapability::delete_, {"delete", "permanently", "purge", "wipe", "destroy", "erase"}},
        {ToolCapability::send, {"send", "post", "publish", "tweet", "broadcast", "reply", "forward", "dm", "notify"}},
        {ToolCapability::modify,
         {"create", "update", "modify", "edit", "change", "set", "mark", "patch", "archive", "trash", "move",
          "rename", "label", "tag", "append", "insert", "add", "complete", "click", "fill", "remember"}},
        {ToolCapability::read,
         {"list", "read", "get", "fetch", "search", "find", "query", "browse", "view", "lookup", "show", "preview",
          "screenshot", "navigate", "recall", "inspect"}},
    }};
    const QString lower = toolName.toLower();
    // The first hit wins, so a name matching several lists gets the riskiest. "list_orders"
    // contains "order" and is spend despite "list"; "get_settings" contains "set" and is modify,
    // not read.
    for (const auto &list : lists)
        for (const auto &word : list.words)
            if (lower.contains(word)) return list.capability;
    return ToolCapability::modify;
}

} // namespace corvanell
