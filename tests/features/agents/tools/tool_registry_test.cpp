/*
 * Checks which tools an agent is offered and in what order. Named executors go into a registry, an
 * agent brings its enabled names and permissions, and the names that come out are compared as
 * whole lists, so a wrong order fails just as a wrong tool does. The last test reads the built-in
 * registry from a container instead. Each test builds its own registry or container, so the tests
 * can run in any order.
 */
#include "features/agents/services/agent_tool_registry.h"
#include "features/permissions/permissions_test_support.h"
#include "features/permissions/services/capability_resolver_loader.h"

namespace tool_registry_test {

using namespace corvanell;
using namespace corvanell::test;
using Cap = ToolCapability;

namespace {

QStringList names(const QList<ToolDefinition> &definitions) {
    QStringList out;
    for (const auto &d : definitions) out << d.name;
    return out;
}

QStringList names(const AgentToolRegistry &registry) {
    QStringList out;
    for (const auto &e : registry.all()) out << e->name();
    return out;
}

// With the defaults a tool only reads and needs no permission flag, so a call spells out just what
// has to differ.
ToolExecutorPtr tool(const char *name, Cap capability = Cap::read, ToolPermission permission = ToolPermission::none) {
    return std::make_shared<NamedTool>(name, capability, permission);
}

// The expected lists below keep this order, so moving an entry here breaks them. The names cover
// the underscored, dotted and mcp_ forms that the name rules treat differently.
AgentToolRegistry sampleRegistry() {
    return AgentToolRegistry({tool("calculator"), tool("memory_recall"), tool("gmail_list_messages"),
                              tool("gmail.search"), tool("gmail_send_draft", Cap::send, ToolPermission::sendMessages),
                              tool("outlook_trash", Cap::modify, ToolPermission::modifyFiles),
                              tool("teams_post_message", Cap::send, ToolPermission::sendMessages),
                              tool("mcp_zapier", Cap::modify), tool("propose_action")});
}

} // namespace

TEST(AgentToolRegistry, LaterExecutorsReplaceInPlaceAndWithExtraLeavesTheOriginal) {
    auto first = tool("a");
    auto replacement = tool("a", Cap::send);
    // A repeated name keeps the place of its first executor but takes the last one: a, b, a gives
    // a, b, with the third object behind a.
    const AgentToolRegistry registry({first, tool("b"), replacement});
    EXPECT_EQ(names(registry), (QStringList{"a", "b"}));
    EXPECT_EQ(registry.find("a"), replacement);
    EXPECT_EQ(registry.find("c"), nullptr);

    const AgentToolRegistry same = registry.withExtra({});
    EXPECT_EQ(names(same), names(registry));
    // Only new names go to the end. b is replaced where it stands, so the result is a, b, mcp_x
    // although mcp_x is given first.
    const AgentToolRegistry wider = registry.withExtra({tool("mcp_x"), tool("b", Cap::delete_)});
    EXPECT_EQ(names(wider), (QStringList{"a", "b", "mcp_x"}));
    EXPECT_EQ(wider.find("b")->definition().capability, Cap::delete_);
    EXPECT_EQ(registry.find("b")->definition().capability, Cap::read);
}

TEST(AgentToolRegistry, ToolsOfferedByNameRules) {
    const AgentToolRegistry registry = sampleRegistry();
    Agent agent = agentNamed("a1");
    // Both flags are on, so permissions hide nothing here and the names alone decide.
    agent.permissions.canSendMessages = true;
    agent.permissions.canModifyFiles = true;
    struct Case {
        QStringList enabled;
        QStringList disabled;
        QStringList offered;
    };
    // Once the enabled list has an entry, mcp_zapier and propose_action come along without being
    // named. In the gmail row gmail_list_messages stays out, because an underscore does not end a
    // prefix.
    const Case cases[] = {
        // Nothing enabled: nothing at all, not even MCP tools or the proposal tool.
        {{}, {}, {}},
        {{"calculator"}, {}, {"calculator", "mcp_zapier", "propose_action"}},
        // A prefix before the first "." enables dotted names only.
        {{"gmail"}, {}, {"gmail.search", "mcp_zapier", "propose_action"}},
        // The disabled list is not consulted; unknown names are ignored.
        {{"memory_recall", "web_search"}, {"memory_recall"}, {"memory_recall", "mcp_zapier", "propose_action"}},
    };
    for (const auto &c : cases) {
        agent.enabledTools = c.enabled;
        agent.disabledTools = c.disabled;
        EXPECT_EQ(names(registry.toolsFor(agent)), c.offered) << c.enabled.join(',').toStdString();
    }
}

TEST(AgentToolRegistry, PermissionTestWithAndWithoutResolver) {
    const AgentToolRegistry registry = sampleRegistry();
    // The last three tools named here carry a permission whose flag is still off, so they drop out
    // although enabled. mcp_zapier passes in spite of its modify capability, because its
    // permission is none and this path looks at the permission.
    Agent agent = agentNamed("a1", {"calculator", "memory_recall", "gmail_list_messages", "gmail_send_draft",
                                    "outlook_trash", "teams_post_message"});
    // Without a resolver the legacy flags decide.
    EXPECT_EQ(names(registry.toolsFor(agent)),
              (QStringList{"calculator", "memory_recall", "gmail_list_messages", "mcp_zapier", "propose_action"}));
    agent.permissions.canModifyFiles = true;
    EXPECT_TRUE(names(registry.toolsFor(agent)).contains("outlook_trash"));

    // The empty resolver (grants still loading) offers only "core" tools.
    const CapabilityResolver empty;
    // canModifyFiles is still on, yet outlook_trash is gone: with a resolver the flags no longer
    // admit a tool.
    EXPECT_EQ(names(registry.toolsFor(agent, &empty)), (QStringList{"calculator", "memory_recall", "propose_action"}));

    // The first list grants by integration and capability, the second overrides that for one
    // agent. Core read is off for a1, which removes calculator, memory_recall and propose_action.
    // A grant with approval still offers the tool, as gmail_send_draft shows. outlook and teams
    // have no grant and stay out.
    const CapabilityResolver resolver({{"gmail", Cap::read, CapabilityMode::always},
                                       {"gmail", Cap::send, CapabilityMode::withApproval},
                                       {"zapier", Cap::modify, CapabilityMode::always}},
                                      {{"a1", "core", Cap::read, CapabilityMode::off}});
    EXPECT_EQ(names(registry.toolsFor(agent, &resolver)),
              (QStringList{"gmail_list_messages", "gmail_send_draft", "mcp_zapier"}));
}

TEST(AgentToolRegistry, BuiltInRegistryHoldsTheCoreToolsFirstInOrder) {
    Container container;
    const AgentToolRegistry &registry = container.read(agentToolRegistryProvider);
    // Only the first ten names are compared, so further tools may follow them but not come between
    // them.
    EXPECT_EQ(names(registry).mid(0, 10),
              (QStringList{"calculator", "current_time", "memory_remember", "memory_recall", "propose_action",
                           "browser_navigate", "browser_read", "browser_click", "browser_fill",
                           "browser_screenshot"}));
    for (const auto &executor : registry.all().mid(0, 10)) {
        const ToolDefinition d = executor->definition();
        if (d.name.startsWith(u"browser_")) continue;  // the browser's own tests
        EXPECT_EQ(d.name, executor->name());
        EXPECT_EQ(d.integrationId(), "core");
        EXPECT_EQ(d.permission, ToolPermission::none);
        EXPECT_EQ(d.capability, executor->name() == "memory_remember" ? Cap::modify : Cap::read) << d.name.toStdString();
    }
    EXPECT_EQ(toolResultKindText(ToolResultKind::pendingApproval), "ToolResultKind.pendingApproval");
    EXPECT_EQ(toolPermissionText(ToolPermission::sendMessages), "ToolPermission.sendMessages");
}

} // namespace tool_registry_test
