/*
 * Checks how the connection manager connects to MCP servers, lists and calls their tools, and
 * reports failures, over HTTP on the loopback address. One fixture shares a reference server
 * across its suite for a full exchange; the other gives each test a scripted server with chosen
 * replies and a record of the requests. A test adds a config, awaits connectServer, then looks at
 * the state from find(), the recorded requests, the log or the pauses of the manual clock. A
 * server has to be added before it can connect, and connected before its tools can be called;
 * testConnect needs neither and leaves the list as it was.
 */
#include "core/mcp/mcp_client.h"
#include "features/integrations/services/mcp_connection_manager.h"

#include "mcp_app.h"
#include "support/log_capture.h"
#include "support/mcp_reference_server.h"
#include "support/scripted_mcp_server.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace mcp_connection_test {

using namespace corvanell;
using namespace corvanell::test;
using namespace std::chrono_literals;

namespace {

// What a trial reports for an address that refuses the connection. The state left by connectServer
// holds the particular reason instead, such as "connection refused".
const QString kRejected = QStringLiteral(
    "The server rejected the connection. Check the URL and (if required) the bearer token, then try again.");

// Keeps the order of the state's list, which the paging test relies on for its first and last
// names.
QStringList toolNames(const McpServerState &s) {
    QStringList out;
    for (const auto &t : s.tools) out << t.name;
    return out;
}

// A loopback port on which nothing listens.
quint16 closedPort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the listener again leaves a number that was
    // just free, so connecting to it is refused at once instead of timing out.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The server is started once for the suite, while each test gets its own TempHome. A failed start
// leaves s_server null and the reason in s_error.
class ReferenceServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<McpReferenceServer>();
        if (!s_server->start()) {
            // Copied before the reset, since the text can no longer be asked for once the server
            // object is gone.
            s_error = s_server->errorText();
            s_server.reset();
        }
    }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use s_server without checking it.
        if (!s_server) GTEST_FAIL() << "MCP reference server: " << s_error.toStdString();
    }
    static inline std::unique_ptr<McpReferenceServer> s_server;
    static inline QString s_error;
    // Outlives the McpApp, which is a local of the test body and so is gone before the fixture's
    // members are destroyed.
    TempHome home;
};

// Every test starts with a new server, so recorded requests and scripted replies never carry over
// from another test.
class ScriptedServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    TempHome home;
    ScriptedMcpServer server;
};

} // namespace

TEST_F(ReferenceServerTest, ConnectsListsCallsAndDisconnects) {
    McpApp app;
    auto &manager = app.manager();
    manager.addServer(mcpConfig("everything", s_server->sseUrl()));
    ASSERT_TRUE(await(manager.connectServer("everything")));
    const McpServerState *state = manager.find("everything");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->connected);
    EXPECT_FALSE(state->error);
    const QStringList names = toolNames(*state);
    // Only three names are looked for, so the reference server may offer further tools without
    // breaking this.
    for (const char *tool : {"echo", "get-sum", "get-tiny-image"}) EXPECT_TRUE(names.contains(tool)) << tool;

    const McpCallOutcome echo = await(manager.callTool("everything", "echo", {{"message", "hi there"}}));
    EXPECT_EQ(echo.text, "Echo: hi there");
    EXPECT_FALSE(echo.failed);
    const McpCallOutcome sum = await(manager.callTool("everything", "get-sum", {{"a", 2}, {"b", 40}}));
    // 2 + 40 = 42. The wording around the number belongs to the server, so only the number is
    // looked for.
    EXPECT_TRUE(sum.text.contains("42")) << sum.text.toStdString();
    // Text around an image: the texts joined by line breaks, the image left out.
    const McpCallOutcome image = await(manager.callTool("everything", "get-tiny-image", {}));
    EXPECT_FALSE(image.failed);
    EXPECT_TRUE(image.text.contains('\n')) << image.text.toStdString();
    EXPECT_FALSE(image.text.contains("iVBOR")) << image.text.toStdString();
    // The server refuses arguments its schema does not allow: an error for the model.
    const McpCallOutcome refused = await(manager.callTool("everything", "echo", {{"message", 7}}));
    EXPECT_TRUE(refused.failed) << refused.text.toStdString();

    await(manager.disconnectServer("everything"));
    // Looked up again after disconnecting, so the checks do not depend on the earlier pointer
    // still being good.
    state = manager.find("everything");
    EXPECT_FALSE(state->connected);
    EXPECT_TRUE(state->tools.isEmpty());
    // Calling a tool of a server that is listed but disconnected gives a failed outcome that names
    // the id.
    const McpCallOutcome after = await(manager.callTool("everything", "echo", {{"message", "x"}}));
    EXPECT_EQ(after.text, "Server not connected: everything");
    EXPECT_TRUE(after.failed);
}

TEST_F(ReferenceServerTest, TrialConnectionCountsToolsAndLeavesTheListAlone) {
    McpApp app;
    const TestConnectResult result = await(app.manager().testConnect(mcpConfig("test-connect", s_server->sseUrl())));
    ASSERT_TRUE(std::holds_alternative<TestConnectOk>(result));
    EXPECT_GE(std::get<TestConnectOk>(result).toolCount, 3);
    EXPECT_TRUE(app.manager().servers().isEmpty());
}

TEST_F(ScriptedServerTest, ResultTextsAreJoinedAndErrorFlagsHonoured) {
    struct Case {
        const char *tool;
        QJsonArray content;
        bool isError;
        QString text;
        bool failed;
    };
    const QList<Case> cases{
        {"two_texts", {textItem("abc"), textItem("def ")}, false, "abc\ndef", false},
        {"image_only", {imageItem()}, false, "Tool completed with no text output.", false},
        {"empty_texts", {textItem(""), textItem("")}, false, "", false},
        {"image_then_text", {imageItem(), textItem("caption")}, false, "caption", false},
        {"server_failure", {textItem("quota exceeded")}, true, "quota exceeded", true},
        {"failure_without_text", {}, true, "The tool reported an error without a message.", true},
        // A tool's own output that merely begins like one of our failure texts is still its output.
        {"lookalike", {textItem("Server not found in the directory")}, false, "Server not found in the directory", false},
    };
    QList<QJsonObject> tools;
    for (const auto &c : cases) tools << toolEntry(c.tool);
    server.setTools(tools);
    // The handler holds `cases` by reference while the server belongs to the fixture and lives
    // longer, so every call has to be finished before the test body ends.
    server.onCall([&](const QString &name, const QJsonObject &) {
        for (const auto &c : cases)
            if (name == c.tool)
                return QJsonObject{{"content", c.content}, {"isError", c.isError}};
        return QJsonObject{};
    });
    McpApp app;
    app.manager().addServer(mcpConfig("s", server.sseUrl()));
    ASSERT_TRUE(await(app.manager().connectServer("s")));
    for (const auto &c : cases) {
        const McpCallOutcome out = await(app.manager().callTool("s", c.tool, {}));
        EXPECT_EQ(out.text, c.text) << c.tool;
        // Whether a call failed follows the server's isError flag and not the wording, which is
        // why the lookalike case passes as normal output.
        EXPECT_EQ(out.failed, c.failed) << c.tool;
    }
}

TEST_F(ScriptedServerTest, ARefusedAddressFailsAfterThreeTriesTwoSecondsApart) {
    McpApp app;
    const QString url = QStringLiteral("http://127.0.0.1:%1/sse").arg(closedPort());
    app.manager().addServer(mcpConfig("gone", url));
    EXPECT_FALSE(await(app.manager().connectServer("gone")));
    const McpServerState *state = app.manager().find("gone");
    EXPECT_FALSE(state->connected);
    EXPECT_EQ(state->error.value_or(""), "Connection failed: connection refused");
    // Three tries have two pauses between them: try, 2000 ms, try, 2000 ms, try. No pause follows
    // the last one, and the manual clock only records them.
    EXPECT_EQ(app.clock->sleeps(), (QList<std::chrono::milliseconds>{2000ms, 2000ms}));

    const TestConnectResult trial = await(app.manager().testConnect(mcpConfig("test-connect", url)));
    ASSERT_TRUE(std::holds_alternative<TestConnectError>(trial));
    EXPECT_EQ(std::get<TestConnectError>(trial).message, kRejected);
    // The one server is "gone", added above; the failed trial added nothing.
    EXPECT_EQ(app.manager().servers().size(), 1);
}

TEST_F(ScriptedServerTest, HeadersTokenAndClientInfoGoWithEveryRequest) {
    server.setTools({toolEntry("a")});
    McpApp app;
    app.manager().addServer(mcpConfig("h", server.sseUrl(), "tok-1",
                                      {{"User-Agent", "Custom/2"}, {"X-Team", "blue"}}));
    ASSERT_TRUE(await(app.manager().connectServer("h")));
    // The order matters in MCP: the client initializes, confirms with the notification, and only
    // then asks for the tools.
    EXPECT_EQ(server.rpcMethods(), (QStringList{"initialize", "notifications/initialized", "tools/list"}));
    // A single GET opens the event stream and the messages go out as POST requests, so the loop
    // below covers both kinds. The configured User-Agent takes the place of the app's own.
    ASSERT_EQ(server.requestsOf("GET").size(), 1);
    for (const auto &r : server.requests()) {
        EXPECT_EQ(r.header("User-Agent"), "Custom/2") << r.method.toStdString();
        EXPECT_EQ(r.header("X-Team"), "blue");
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    }
    // The first POST is the initialize request, the one that carries clientInfo and capabilities.
    // An empty capabilities object means that the client offers no optional features.
    const QJsonObject init = server.requestsOf("POST").first().body.value("params").toObject();
    EXPECT_EQ(init.value("clientInfo").toObject(), (QJsonObject{{"name", "Corvanell AI"}, {"version", "1.0.0"}}));
    EXPECT_EQ(init.value("capabilities").toObject(), QJsonObject{});

    // A second server with neither token nor headers shows the defaults: the app's own User-Agent
    // and no bearer token.
    ScriptedMcpServer plain;
    ASSERT_TRUE(plain.listen());
    app.manager().addServer(mcpConfig("p", plain.sseUrl()));
    ASSERT_TRUE(await(app.manager().connectServer("p")));
    for (const auto &r : plain.requests()) {
        EXPECT_EQ(r.header("User-Agent"), "Corvanell-AI/1.0");
        EXPECT_EQ(r.header("Authorization"), "");
    }
}

TEST_F(ScriptedServerTest, ToolsAreListedAcrossPagesInOrder) {
    QList<QJsonObject> tools;
    for (int i = 0; i < 100; ++i) tools << toolEntry(QStringLiteral("tool_%1").arg(i), "d");
    // In pages of 30, the 100 tools come as 30, 30, 30 and 10, so tool_99 is found only if the
    // client keeps asking up to the fourth page.
    server.setTools(tools, 30);
    McpApp app;
    app.manager().addServer(mcpConfig("many", server.sseUrl()));
    ASSERT_TRUE(await(app.manager().connectServer("many")));
    const QStringList names = toolNames(*app.manager().find("many"));
    ASSERT_EQ(names.size(), 100);
    EXPECT_EQ(names.first(), "tool_0");
    EXPECT_EQ(names.last(), "tool_99");
}

TEST_F(ScriptedServerTest, AServerWithNoToolsConnectsWithAnEmptyList) {
    McpApp app;
    McpServerConfig config = mcpConfig("empty", server.sseUrl());
    // Made different from the id, so that the log line below shows which of the two is used.
    config.displayName = "Empty One";
    app.manager().addServer(config);
    // Has to exist before connecting, or the line it waits for would already have passed.
    LogCapture logs;
    ASSERT_TRUE(await(app.manager().connectServer("empty")));
    EXPECT_TRUE(app.manager().find("empty")->tools.isEmpty());
    EXPECT_TRUE(logs.contains("[INFO] [MCP] MCP server Empty One connected. 0 tools discovered."))
        << logs.lines().join('\n').toStdString();
}

TEST_F(ScriptedServerTest, ConnectingAnUnknownIdChangesNothing) {
    McpApp app;
    app.manager().addServer(mcpConfig("a", server.sseUrl()));
    EXPECT_FALSE(await(app.manager().connectServer("b")));
    EXPECT_EQ(app.manager().servers().size(), 1);
    EXPECT_FALSE(app.manager().find("a")->connected);
    // No stream was opened, so an unknown id does not fall back to the server that is listed.
    EXPECT_EQ(server.streamsOpened(), 0);
}

TEST_F(ScriptedServerTest, LogLinesShowOnlySchemeAndHost) {
    server.setTools({toolEntry("a")});
    McpApp app;
    // Puts a marker into the path and another into the query; the token and the extra header carry
    // two more. Each is a distinct piece of text, so a leak can be traced to its source.
    const QString url = server.sseUrl().replace("/sse", "/k/s3cr3t-path/sse?api_key=q5ecret");
    app.manager().addServer(mcpConfig("l", url, "t0ken-value", {{"X-Api-Key", "h3ader"}}));
    // This server cannot be reached, which brings the log lines of failed tries into the search as
    // well.
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/s3cr3t-path/sse").arg(closedPort());
    app.manager().addServer(mcpConfig("r", refusedUrl, "t0ken-value"));
    LogCapture logs;
    ASSERT_TRUE(await(app.manager().connectServer("l")));
    EXPECT_FALSE(await(app.manager().connectServer("r")));
    await(app.manager().callTool("l", "missing", {}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[INFO] [MCP] Connecting to MCP server: l (http://127.0.0.1:%1)")
                                  .arg(server.port())))
        << logs.lines().join('\n').toStdString();
    for (const auto &e : logs.entries()) {
        // Error and stack trace are searched along with the line, since an address can also get
        // into the log inside an error's text.
        const QString all = e.line + e.error + e.stackTrace;
        for (const char *secret : {"s3cr3t", "q5ecret", "t0ken", "h3ader"})
            EXPECT_FALSE(all.contains(secret)) << all.toStdString();
    }
    // The error kept in the state is held to the same rule as the log.
    EXPECT_FALSE(app.manager().find("r")->error.value_or("").contains("s3cr3t"));
}

TEST_F(ScriptedServerTest, ABearerTokenGoesInClearTextOnlyToThisMachine) {
    struct Case {
        const char *url;
        bool allowed;
    };
    for (const Case &c : {Case{"http://127.0.0.1:9/sse", true}, Case{"http://localhost/sse", true},
                          Case{"http://[::1]:8080/sse", true}, Case{"https://mcp.example.com/sse", true},
                          Case{"http://mcp.example.com/sse", false}, Case{"http://10.0.0.7/sse", false},
                          Case{"http://127.0.0.1.example.com/sse", false}})
        EXPECT_EQ(mcpTokenAllowedFor(QUrl(c.url)), c.allowed) << c.url;

    McpApp app;
    // Refused before any connection is made: no tries, no pauses.
    app.manager().addServer(mcpConfig("far", "http://192.0.2.10/sse", "tok"));
    EXPECT_FALSE(await(app.manager().connectServer("far")));
    // The message points the user to https. An ordinary refused connection would have left two
    // pauses on the clock instead of none.
    EXPECT_TRUE(app.manager().find("far")->error.value_or("").contains("https"));
    EXPECT_TRUE(app.clock->sleeps().isEmpty());
}

TEST_F(ScriptedServerTest, AnEndpointOnAnotherHostIsRefused) {
    server.setEndpoint("http://127.0.0.2:9/message");
    McpApp app;
    app.manager().addServer(mcpConfig("x", server.sseUrl(), "tok"));
    EXPECT_FALSE(await(app.manager().connectServer("x")));
    // No POST arrived, so the client gave up before sending even the initialize request.
    EXPECT_TRUE(server.requestsOf("POST").isEmpty());
    EXPECT_EQ(app.manager().find("x")->error.value_or(""),
              "Connection failed: the server named a message endpoint on another host");
}

TEST_F(ScriptedServerTest, ARefusedStreamIsRetriedThenReported) {
    server.setStreamStatus(401);
    McpApp app;
    app.manager().addServer(mcpConfig("u", server.sseUrl()));
    EXPECT_FALSE(await(app.manager().connectServer("u")));
    EXPECT_EQ(app.manager().find("u")->error.value_or(""), "Connection failed: HTTP 401");
    // Each refused stream counts as opened, so 3 means three tries. A 401 is tried again just like
    // an address that refuses the connection.
    EXPECT_EQ(server.streamsOpened(), 3);
}

} // namespace mcp_connection_test
