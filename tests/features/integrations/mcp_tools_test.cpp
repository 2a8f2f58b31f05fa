/*
 * Checks how an MCP server becomes one tool: its name, capability and description, and what
 * running it returns. The definition tests fill a McpServerState by hand and ask an executor for
 * its definition, which needs no connection. The run test connects to a scripted server through
 * the manager, takes the executors from buildMcpToolExecutors and executes one. The caller names
 * an action in the input, the executor checks it against the server's tools, and the manager makes
 * the call.
 */
#include "features/integrations/services/mcp_server_meta_executor.h"

#include "mcp_app.h"
#include "support/scripted_mcp_server.h"

#include <gtest/gtest.h>

namespace mcp_tools_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The state is marked connected by hand and its address is never contacted. The tools get empty
// descriptions, so only their names can influence the result.
McpServerState stateWith(const QString &id, const QStringList &toolNames) {
    McpServerState s{mcpConfig(id, "https://x/sse")};
    s.connected = true;
    for (const auto &n : toolNames) s.tools.append({n, {}});
    return s;
}

// Fails loudly when the key is missing or does not hold a string, since at() and get() throw.
QString textOf(const OrderedJson &j, const char *key) { return QString::fromStdString(j.at(key).get<std::string>()); }

} // namespace

TEST(McpToolNames, AreSanitisedAndCut) {
    struct Case {
        QString id;
        QString name;
    };
    // Two different halves show which end is kept: the first 60 characters are 35 a's and 25 b's.
    const QString seventy = QString(35, 'a') + QString(35, 'b');
    // Letters, digits, "-" and "_" stay as they are, and other characters become "_". Replacement
    // goes by character, not by UTF-8 byte: the é, the slash and the ü give three underscores,
    // where bytes would give five.
    const QList<Case> cases{
        {"my server.v2", "mcp_my_server_v2"},
        {"zapier-2", "mcp_zapier-2"},
        {"Team_Tools", "mcp_Team_Tools"},
        {QString::fromUtf8("caf\u00e9/\u00fcber"), "mcp_caf___ber"},
        {seventy, "mcp_" + seventy.left(60)},
        {"", "mcp_"},
    };
    for (const auto &c : cases) EXPECT_EQ(mcpToolName(c.id), c.name) << c.id.toStdString();
    // The prefix "mcp_" takes 4 characters and the id at most 60, so a name never exceeds 64.
    EXPECT_EQ(mcpToolName(seventy).size(), 64);
}

TEST(McpToolCapability, IsTheHighestOfTheServersActions) {
    struct Case {
        QStringList tools;
        ToolCapability capability;
    };
    // The riskiest action decides: adding delete_issue to a list and a create raises modify to
    // delete_. A server with no known actions counts as modify, not read, since nothing shows that
    // it only reads.
    const QList<Case> cases{
        {{}, ToolCapability::modify},
        {{"list_issues", "create_issue"}, ToolCapability::modify},
        {{"list_issues", "create_issue", "delete_issue"}, ToolCapability::delete_},
        {{"list_issues", "get_issue"}, ToolCapability::read},
    };
    for (const auto &c : cases) {
        McpServerMetaExecutor executor(stateWith("s", c.tools), nullptr);
        EXPECT_EQ(executor.definition().capability, c.capability) << c.tools.join(',').toStdString();
    }
    // integrationId() is not the raw server id: "linear.work" answers "linear".
    McpServerMetaExecutor linear(stateWith("linear.work", {"list_issues"}), nullptr);
    EXPECT_EQ(linear.definition().integrationId(), "linear");
}

TEST(McpToolDefinition, ListsEachActionsFirstLine) {
    McpServerState s = stateWith("docs", {});
    s.config.displayName = "Docs";
    // A description is trimmed and cut at its first line break, so "Returns ids." is left out. An
    // empty one leaves "- fetch:" with no space after the colon.
    s.tools = {{"search", "  Search pages.\nReturns ids."}, {"fetch", ""}};
    const ToolDefinition d = McpServerMetaExecutor(s, nullptr).definition();
    EXPECT_EQ(d.name, "mcp_docs");
    EXPECT_EQ(d.description, "Run an action on the Docs MCP server.\n\nAvailable actions:\n- search: Search pages.\n- fetch:");
    EXPECT_EQ(d.permission, ToolPermission::none);
    // Only the action is required, so a call may leave out "arguments" altogether.
    EXPECT_EQ(toCompactText(d.inputSchema.at("required")), "[\"action\"]");
    EXPECT_EQ(textOf(d.inputSchema.at("properties").at("action"), "type"), "string");
    EXPECT_EQ(textOf(d.inputSchema.at("properties").at("arguments"), "type"), "object");

    // With no actions the list gives way to a hint about reconnecting, so the description is not
    // left with an empty heading.
    McpServerState none = stateWith("n", {});
    none.config.displayName = "Nothing";
    EXPECT_EQ(McpServerMetaExecutor(none, nullptr).definition().description,
              QString::fromUtf8("Run an action on the Nothing MCP server.\n\nAvailable actions:\n(This server has no "
                                "discovered actions yet \u2014 try reconnecting from Settings \u2192 MCP Servers.)"));
}

class McpToolRunTest : public TempHomeTest {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    ScriptedMcpServer server;
};

TEST_F(McpToolRunTest, RunsActionsThroughTheManagerAndOnlyForConnectedServers) {
    server.setTools({toolEntry("search", "Search."), toolEntry("fetch")});
    QList<QJsonObject> received;
    // Records the arguments of each call that really reaches the server. The reply to "fetch"
    // begins with "Server not", just like the manager's own failure text checked at the end, to
    // prove that the two are told apart.
    server.onCall([&](const QString &name, const QJsonObject &args) {
        received << args;
        const QString text = name == u"fetch" ? QStringLiteral("Server not the problem: page body")
                                              : QStringLiteral("found ") + args.value("q").toString();
        return QJsonObject{{"content", QJsonArray{textItem(text)}}};
    });
    McpApp app;
    // Both entries share one address, but only "docs" gets connected, so "idle" shows that being
    // listed is not enough to become a tool.
    app.manager().addServer(mcpConfig("docs", server.sseUrl()));
    app.manager().addServer(mcpConfig("idle", server.sseUrl()));
    EXPECT_TRUE(buildMcpToolExecutors(app.container).isEmpty());
    ASSERT_TRUE(await(app.manager().connectServer("docs")));
    const auto executors = buildMcpToolExecutors(app.container);
    ASSERT_EQ(executors.size(), 1);
    // Held until after the disconnect below, to show what an executor does once its server has
    // gone.
    auto tool = executors.first();
    EXPECT_EQ(tool->name(), "mcp_docs");

    struct Case {
        const char *input;
        ToolResultKind kind;
        QString text;
    };
    // An action that is a number or empty counts as missing, and names are case-sensitive, so
    // "Search" is unknown. When the arguments are dropped, the reply "found " has no q after it
    // and comes back trimmed as "found".
    const QList<Case> cases{
        {R"({"action":"search","arguments":{"q":"cats"}})", ToolResultKind::success, "found cats"},
        {R"({"action":5})", ToolResultKind::error,
         "Missing \"action\" argument. Pass {\"action\": \"<name>\", \"arguments\": {...}}. Available actions: "
         "search, fetch"},
        {R"({"action":""})", ToolResultKind::error,
         "Missing \"action\" argument. Pass {\"action\": \"<name>\", \"arguments\": {...}}. Available actions: "
         "search, fetch"},
        {R"({"action":"Search"})", ToolResultKind::error,
         "Unknown action \"Search\" on server docs. Available actions: search, fetch"},
        // Arguments that are not an object are dropped; the call still runs.
        {R"({"action":"search","arguments":[1,2]})", ToolResultKind::success, "found"},
        // The server's own output is not mistaken for our failure text.
        {R"({"action":"fetch"})", ToolResultKind::success, "Server not the problem: page body"},
    };
    for (const auto &c : cases) {
        const ToolResult r = await(tool->execute(ToolInvocation{{}, parseOrderedJson(QByteArray(c.input)), {}}));
        EXPECT_EQ(r.kind, c.kind) << c.input;
        EXPECT_EQ(r.text, c.text) << c.input;
    }
    // Six cases, but three calls: the missing and unknown actions are answered without asking the
    // server. Entry 1 is the call whose arguments were [1,2], which arrives as an empty object.
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[1], QJsonObject{});

    // Dropped since the executor was built: the manager's failure is an error result.
    await(app.manager().disconnectServer("docs"));
    const ToolResult r = await(tool->execute(ToolInvocation{{}, parseOrderedJson(QByteArray(R"({"action":"search"})")), {}}));
    EXPECT_EQ(r.kind, ToolResultKind::error);
    EXPECT_EQ(r.text, "Server not connected: docs");
}

} // namespace mcp_tools_test
