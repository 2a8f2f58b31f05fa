/*
 * Turns connected MCP servers into agent tools, one tool per server instead of one per action. The
 * builder copies a server's state into its executor, and the tool description, the check of the
 * action name and the error texts all read that copy. Only the call itself goes back to the shared
 * connection manager, by server id. An executor therefore goes on listing the actions it was built
 * with, whatever the manager learns later.
 */
#include "features/integrations/services/mcp_server_meta_executor.h"

#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/mcp_connection_manager.h"

namespace corvanell {

namespace {
const AppLogger mcpServerMetaExecutorLog(lcIntegrations, "McpMetaTool");
} // namespace

QString mcpToolName(const QString &serverId) {
    QString id = serverId;
    for (QChar &c : id) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges, so a letter such as "é" is replaced too, and a character made of two
        // UTF-16 units becomes two underscores. The id "a.b/c" gives "mcp_a_b_c".
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                          u == '-';
        if (!keep) c = QLatin1Char('_');
    }
    // With the four characters of the prefix, a tool name has at most 64.
    if (id.size() > 60) id.truncate(60);
    return QStringLiteral("mcp_") + id;
}

ToolCapability mcpServerCapability(const QList<McpDiscoveredTool> &tools) {
    // Without this line an empty list would fall through the loop and come out as `read`, although
    // nothing is known about what the server does.
    if (tools.isEmpty()) return ToolCapability::modify;
    ToolCapability highest = ToolCapability::read;
    // std::max compares the enumerators, so ToolCapability has to order them from least to most
    // powerful.
    for (const auto &t : tools) highest = std::max(highest, inferCapabilityFromName(t.name));
    return highest;
}

QString McpServerMetaExecutor::actionNames() const {
    QStringList names;
    for (const auto &t : m_state.tools) names << t.name;
    return names.join(QStringLiteral(", "));
}

ToolDefinition McpServerMetaExecutor::definition() const {
    QStringList lines{QStringLiteral("Run an action on the ") + m_state.config.displayName +
                          QStringLiteral(" MCP server."),
                      QString(), QStringLiteral("Available actions:")};
    if (m_state.tools.isEmpty())
        lines << QStringLiteral("(This server has no discovered actions yet \u2014 try reconnecting from Settings "
                                "\u2192 MCP Servers.)");
    for (const auto &t : m_state.tools) {
        // Only the first line of an action's description is listed, which keeps one action to one
        // line of the tool text.
        const qsizetype lf = t.description.indexOf(QLatin1Char('\n'));
        const QString first = (lf < 0 ? t.description : t.description.left(lf)).trimmed();
        lines << QStringLiteral("- ") + t.name + QStringLiteral(": ") + first;
    }
    // An action without a description leaves its line ending in a blank after the colon; the loop
    // below removes such a blank from the end of the text.
    QString description = lines.join(QLatin1Char('\n'));
    while (!description.isEmpty() && description.back().isSpace()) description.chop(1);

    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    OrderedJson properties = OrderedJson::object();
    properties["action"] = {{"type", "string"},
                            {"description", "The name of the action to run on this MCP server. Must exactly match "
                                            "one of the action names listed in the tool description above."}};
    properties["arguments"] = {
        {"type", "object"},
        {"description", "Key-value arguments to pass to the action. The shape depends on the action \u2014 if "
                        "you're unsure, run the action with an empty object first and read the error message."}};
    schema["properties"] = std::move(properties);
    // "arguments" stays optional: execute() runs the action with an empty object when it is
    // absent.
    schema["required"] = OrderedJson::array({"action"});
    return ToolDefinition{name(), description, std::move(schema), ToolPermission::none,
                          mcpServerCapability(m_state.tools)};
}

QCoro::Task<ToolResult> McpServerMetaExecutor::execute(ToolInvocation invocation) {
    const OrderedJson &input = invocation.input;
    // Input that is no object is treated like a missing action, so both get the answer that lists
    // the available names.
    const auto actionIt = input.is_object() ? input.find("action") : input.end();
    if (actionIt == input.end() || !actionIt->is_string() || actionIt->get<std::string>().empty())
        co_return ToolResult::error(QStringLiteral("Missing \"action\" argument. Pass {\"action\": \"<name>\", "
                                                   "\"arguments\": {...}}. Available actions: ") +
                                    actionNames());
    const QString action = QString::fromStdString(actionIt->get<std::string>());
    bool known = false;
    // The comparison is exact, including case, against the names that definition() listed.
    for (const auto &t : m_state.tools) known = known || t.name == action;
    // One arg() call fills all three places in a single pass, so a "%2" inside the requested
    // action name stays plain text.
    if (!known)
        co_return ToolResult::error(QStringLiteral("Unknown action \"%1\" on server %2. Available actions: %3")
                                        .arg(action, m_state.config.displayName, actionNames()));
    QJsonObject arguments;
    const auto argsIt = input.find("arguments");
    // Arguments of another type than object are dropped, and the action runs with none.
    if (argsIt != input.end() && argsIt->is_object()) arguments = toQJson(*argsIt).toObject();
    // These locals live in the coroutine frame, so nothing after the wait below reads a member of
    // the executor.
    const auto manager = m_manager;
    const QString serverId = m_state.config.id;
    const QString displayName = m_state.config.displayName;
    try {
        const McpCallOutcome outcome = co_await manager->callTool(serverId, action, arguments);
        // A failure reported by the server arrives as an outcome, not as an exception; both ways
        // end in an error result for the agent.
        co_return outcome.failed ? ToolResult::error(outcome.text) : ToolResult::success(outcome.text);
    } catch (...) {  // becomes the tool's error result
        mcpServerMetaExecutorLog.warning(QStringLiteral("MCP meta-tool %1 failed running %2: %3")
                     .arg(serverId, action, currentExceptionText()));
        co_return ToolResult::error(QStringLiteral("MCP meta-tool \"%1\" failed running \"%2\": %3")
                                        .arg(displayName, action, currentExceptionText()));
    }
}

QList<ToolExecutorPtr> buildMcpToolExecutors(Container &container) {
    const auto manager = container.hold(mcpConnectionManagerProvider);
    QList<ToolExecutorPtr> out;
    // Every executor shares ownership of the one manager, which thus lives at least as long as the
    // tools built here.
    for (const auto &s : manager->servers())
        if (s.connected) out.append(std::make_shared<McpServerMetaExecutor>(s, manager));
    return out;
}

} // namespace corvanell
