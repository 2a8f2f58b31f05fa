/*
 * Checks the browser tools an agent can call, from their definitions and who is offered them to
 * the text and images they return. Most tests put a backend of their own into a container, run a
 * tool through the fixture's `run`, and compare the result with what the backend was told or
 * answered. The container builds a backend only when a tool asks for one, so overrides must be in
 * place before the first run. The recording backend shows the exact arguments a tool passes on;
 * other tests use the demonstration backend, a null backend, or the app's own with no view
 * attached.
 */
#include "browser_test_support.h"

#include "core/utils/clock.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/agents/services/tools/browser_tools.h"
#include "features/permissions/permissions_test_support.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace browser_tools_test {

using namespace corvanell;
using namespace corvanell::test;
using Cap = ToolCapability;

namespace {

// A backend that records what the tools hand it and answers as told.
class RecordingBrowser final : public BrowserBackend {
public:
    // One entry per call in the order made, the method first and its arguments after a colon:
    // filling `note` with nothing gives `fill:note=`.
    QStringList calls;
    QCoro::Task<BrowserStatus> navigate(QString url) override {
        calls << "navigate:" + url;
        co_return browserDone();
    }
    QCoro::Task<BrowserResult<QString>> readText() override {
        calls << QStringLiteral("readText");
        // This always fails, so a test can see a backend's error text come through a tool
        // unchanged.
        co_return BrowserResult<QString>::err(QStringLiteral("read failed"));
    }
    QCoro::Task<BrowserResult<QString>> clickByLabel(QString label) override {
        calls << "click:" + label;
        co_return BrowserResult<QString>::ok(QStringLiteral("clicked"));
    }
    QCoro::Task<BrowserStatus> fillByField(QString field, QString value) override {
        calls << "fill:" + field + "=" + value;
        co_return browserDone();
    }
    QCoro::Task<BrowserResult<QByteArray>> screenshot() override {
        calls << QStringLiteral("screenshot");
        co_return BrowserResult<QByteArray>::ok(QByteArray("PNGDATA"));
    }
    // Fixed whatever was navigated to, so the address and title in a tool's expected text are
    // known beforehand.
    QString currentUrl() const override { return QStringLiteral("https://a.test/"); }
    QString currentTitle() const override { return QStringLiteral("A Page"); }
};

// Fixture that owns the container the tools read from. Backends are not overridden in `SetUp`:
// each test picks one, or leaves the app's own provider in place.
class BrowserToolsTest : public ::testing::Test {
protected:
    std::unique_ptr<Container> container = std::make_unique<Container>();
    ManualClock clock;
    // Not owned: it points into the container's backend and stays null until the factory in
    // `useRecording` has run. Read it only after a tool has reached the backend.
    RecordingBrowser *recording = nullptr;

    void SetUp() override {
        // The provider must hand over a `unique_ptr`, but the test keeps its clock as a member.
        // The container therefore owns only a thin wrapper, and both sides see the same time.
        container->overrideWith(clockProvider, [this](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<ForwardingClock>(clock);
        });
    }
    // Call this before the first `run` of a test. It only registers the factory, and the backend
    // itself appears when a tool first reads the provider.
    void useRecording() {
        container->overrideWith(browserBackendProvider, [this](Ref &) -> std::unique_ptr<BrowserBackend> {
            auto backend = std::make_unique<RecordingBrowser>();
            // The raw pointer is taken before the return, since ownership then passes to the
            // container.
            recording = backend.get();
            return backend;
        });
    }
    // Runs the tool's coroutine to its end and gives back the result, as agent `a1` with services
    // read from the fixture's container. Without an input the tool gets an empty object, not null.
    ToolResult run(ToolExecutor &tool, OrderedJson input = OrderedJson::object()) {
        return await(tool.execute(ToolInvocation{agentNamed("a1"), std::move(input), ServiceReader(container.get())}));
    }

    // Hands the container's clock calls to the test's manual clock.
    class ForwardingClock final : public Clock {
    public:
        explicit ForwardingClock(Clock &to) : m_to(to) {}
        QDateTime now() const override { return m_to.now(); }
        QCoro::Task<> sleep(std::chrono::milliseconds d) override { return m_to.sleep(d); }
        void callAfter(std::chrono::milliseconds d, QObject *c, std::function<void()> fn) override {
            m_to.callAfter(d, c, std::move(fn));
        }

    private:
        // A reference, so the wrapper keeps no time of its own.
        Clock &m_to;
    };
};

} // namespace

// Pins what a model is told about each tool. Reading, navigating and screenshots count as `read`,
// while clicking and filling count as `modify`, and the grants in the next test work on that
// split.
TEST(BrowserToolDefinitions, NamesCapabilitiesAndSchemas) {
    const struct {
        ToolExecutorPtr tool;
        const char *name;
        Cap capability;
        const char *schema;
    } cases[] = {
        {std::make_shared<BrowserNavigateTool>(), "browser_navigate", Cap::read,
         R"({"type":"object","properties":{"url":{"type":"string","description":"The URL to navigate to."}},"required":["url"]})"},
        {std::make_shared<BrowserReadTool>(), "browser_read", Cap::read, R"({"type":"object","properties":{}})"},
        {std::make_shared<BrowserClickTool>(), "browser_click", Cap::modify,
         R"({"type":"object","properties":{"label":{"type":"string","description":"The visible text of the link or button to click."}},"required":["label"]})"},
        {std::make_shared<BrowserFillTool>(), "browser_fill", Cap::modify,
         R"({"type":"object","properties":{"field":{"type":"string","description":"The name or label of the form field to fill."},"value":{"type":"string","description":"The text to type into the field."}},"required":["field","value"]})"},
        {std::make_shared<BrowserScreenshotTool>(), "browser_screenshot", Cap::read,
         R"({"type":"object","properties":{}})"},
    };
    for (const auto &c : cases) {
        const ToolDefinition d = c.tool->definition();
        EXPECT_EQ(c.tool->name(), c.name);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.capability, c.capability) << c.name;
        EXPECT_EQ(d.permission, ToolPermission::none);
        EXPECT_EQ(d.integrationId(), "browser");
        // Compared as text, so the order of the keys counts too: `type`, `properties`, then
        // `required`. A schema with the same content in another order fails here.
        EXPECT_EQ(toCompactText(d.inputSchema), c.schema);
    }
    EXPECT_EQ(BrowserNavigateTool().definition().description,
              "Navigate the sandboxed browser to a URL. Use this when the user asks you to visit a website, check a "
              "page, or start a web automation task.");
}

TEST(BrowserToolDefinitions, TheBrowserGrantsDecideWhichToolsAnAgentIsOffered) {
    Container container;
    const AgentToolRegistry &registry = container.read(agentToolRegistryProvider);
    // The agent lists all five browser tools, so whatever is absent from an offer was removed by
    // the grants and not by the agent's own list.
    const Agent agent = agentNamed("a1", {"browser_navigate", "browser_read", "browser_click", "browser_fill",
                                          "browser_screenshot"});
    QStringList offered;
    // With `modify` off, `browser_click` and `browser_fill` drop out and the three `read` tools
    // stay.
    const CapabilityResolver readOnly({{"browser", Cap::read, CapabilityMode::always},
                                       {"browser", Cap::modify, CapabilityMode::off}},
                                      {});
    for (const auto &d : registry.toolsFor(agent, &readOnly)) offered << d.name;
    // `propose_action` is offered although the agent does not list it. This comparison also fixes
    // the order, unlike the set used further down.
    EXPECT_EQ(offered, (QStringList{"propose_action", "browser_navigate", "browser_read", "browser_screenshot"}));
    // The list is reused, so names from the first resolver would otherwise count towards the
    // second offer.
    offered.clear();
    // Needing approval is not the same as off: both `modify` tools are offered again, and the mode
    // still says that approval is wanted.
    const CapabilityResolver both({{"browser", Cap::read, CapabilityMode::always},
                                   {"browser", Cap::modify, CapabilityMode::withApproval}},
                                  {});
    for (const auto &d : registry.toolsFor(agent, &both)) offered << d.name;
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()),
              (QSet<QString>{"propose_action", "browser_navigate", "browser_read", "browser_click", "browser_fill",
                             "browser_screenshot"}));
    EXPECT_EQ(both.effectiveMode("a1", Cap::modify, BrowserClickTool().definition().integrationId()),
              CapabilityMode::withApproval);
}

// Absent, blank, null and wrongly typed arguments all read as missing. The number 42 is not turned
// into text, and for `fill` the field is reported when only the value is given.
TEST_F(BrowserToolsTest, MissingOrWrongArgumentsLeaveTheBackendAlone) {
    useRecording();
    BrowserNavigateTool navigate;
    BrowserClickTool click;
    BrowserFillTool fill;
    const struct {
        ToolExecutor *tool;
        OrderedJson input;
        const char *error;
    } cases[] = {
        {&navigate, OrderedJson::object(), "Missing \"url\" argument."},
        {&navigate, {{"url", "   "}}, "Missing \"url\" argument."},
        {&navigate, {{"url", 42}}, "Missing \"url\" argument."},
        {&click, {{"label", " "}}, "Missing \"label\" argument."},
        {&click, {{"label", nullptr}}, "Missing \"label\" argument."},
        {&fill, {{"value", "x"}}, "Missing \"field\" argument."},
        {&fill, {{"field", "name"}}, "Missing \"value\" argument."},
        {&fill, {{"field", "name"}, {"value", 3}}, "Missing \"value\" argument."},
    };
    for (const auto &c : cases) {
        // `run` takes its input by value, so the table's entry is copied and can still be printed
        // if the check below fails.
        const ToolResult result = run(*c.tool, c.input);
        EXPECT_EQ(result.kind, ToolResultKind::error);
        EXPECT_EQ(result.text, c.error) << c.input.dump();
    }
    // Still null means the factory never ran: the arguments are checked before the backend is even
    // built, which says more than an empty list of calls would.
    EXPECT_EQ(recording, nullptr);
}

// The two arguments are treated in opposite ways. The backend gets `email` trimmed and the value
// with its blanks, because blanks may be part of what is typed; the sentence shows the field as
// given and the value trimmed.
TEST_F(BrowserToolsTest, FillTrimsTheFieldForTheBackendAndKeepsTheValue) {
    useRecording();
    BrowserFillTool fill;
    ToolResult result = run(fill, {{"field", "  email "}, {"value", "  a@b.c  "}});
    EXPECT_EQ(recording->calls.last(), "fill:email=  a@b.c  ");
    EXPECT_EQ(result.text, "Typed \"a@b.c\" into \"  email \" on A Page.");
    // An empty value is a valid one and reaches the backend. Only an absent or non-text value
    // counts as missing, so the check for `value` must not reuse the blank test made for `url` and
    // `label`.
    result = run(fill, {{"field", "note"}, {"value", ""}});
    EXPECT_EQ(result.kind, ToolResultKind::success);
    EXPECT_EQ(recording->calls.last(), "fill:note=");
    EXPECT_EQ(result.text, "Typed \"\" into \"note\" on A Page.");
}

TEST_F(BrowserToolsTest, NavigateClickAndReadPassTheBackendsAnswers) {
    useRecording();
    BrowserNavigateTool navigate;
    // The address is trimmed before it reaches the backend. The title in the sentence comes from
    // `currentTitle`, asked of the backend.
    EXPECT_EQ(run(navigate, {{"url", " https://a.test/ "}}).text, "Navigated to https://a.test/. Page title: \"A Page\".");
    EXPECT_EQ(recording->calls.last(), "navigate:https://a.test/");
    BrowserClickTool click;
    // The backend's own text is the whole answer, with nothing added by the tool.
    EXPECT_EQ(run(click, {{"label", " Go "}}).text, "clicked");
    EXPECT_EQ(recording->calls.last(), "click:Go");
    BrowserReadTool read;
    // An `err` from the backend becomes a result of kind `error` that carries the same text.
    const ToolResult failed = run(read);
    EXPECT_EQ(failed.kind, ToolResultKind::error);
    EXPECT_EQ(failed.text, "read failed");
}

TEST_F(BrowserToolsTest, AScreenshotCarriesOnePngImage) {
    useRecording();
    BrowserScreenshotTool screenshot;
    const ToolResult result = run(screenshot);
    EXPECT_EQ(result.kind, ToolResultKind::success);
    EXPECT_EQ(result.text, "Screenshot of \"A Page\" (https://a.test/). The image is attached — analyse it visually.");
    ASSERT_EQ(result.images.size(), 1);
    EXPECT_EQ(result.images[0].mediaType, "image/png");
    // Images travel as base64 text, so the raw bytes from the backend must be encoded exactly
    // once.
    EXPECT_EQ(result.images[0].data, QByteArray("PNGDATA").toBase64());
}

TEST_F(BrowserToolsTest, ADemonstrationBackendIsDescribedInsteadOfPictured) {
    // The demonstration backend takes the test's clock directly, so it runs on manual time.
    container->overrideWith(browserBackendProvider, [this](Ref &) -> std::unique_ptr<BrowserBackend> {
        return std::make_unique<MockBrowserBackend>(clock);
    });
    BrowserNavigateTool navigate;
    // A page is opened first so that the description has a title and an address to show.
    run(navigate, {{"url", MockBrowserBackend::homeUrl.toStdString()}});
    const ToolResult result = run(*std::make_shared<BrowserScreenshotTool>());
    // With this backend the answer is text alone: no image is attached, and the text opens with
    // the page's title and URL.
    EXPECT_TRUE(result.images.isEmpty());
    EXPECT_TRUE(result.text.startsWith("[Screenshot of \"Example Domain\"]\nURL: https://example.com\n"));
}

TEST_F(BrowserToolsTest, WithoutABackendEveryToolSaysSo) {
    container->overrideWith(browserBackendProvider,
                            [](Ref &) -> std::unique_ptr<BrowserBackend> { return nullptr; });
    // Each tool gets complete arguments. They are checked before the backend is fetched, so an
    // incomplete input would answer with its own error and hide this one.
    const QList<QPair<ToolExecutorPtr, OrderedJson>> calls{
        {std::make_shared<BrowserNavigateTool>(), {{"url", "https://a.test"}}},
        {std::make_shared<BrowserReadTool>(), OrderedJson::object()},
        {std::make_shared<BrowserClickTool>(), {{"label", "Go"}}},
        {std::make_shared<BrowserFillTool>(), {{"field", "f"}, {"value", "v"}}},
        {std::make_shared<BrowserScreenshotTool>(), OrderedJson::object()},
    };
    for (const auto &[tool, input] : calls) {
        const ToolResult result = run(*tool, input);
        EXPECT_EQ(result.kind, ToolResultKind::error);
        EXPECT_EQ(result.text, "Browser backend not available in this context.") << tool->name().toStdString();
    }
    // No container at all reads the same.
    const ToolResult noReader = await(BrowserReadTool().execute(ToolInvocation{agentNamed("a1"), {}, ServiceReader()}));
    EXPECT_EQ(noReader.text, "Browser backend not available in this context.");
}

// No backend is overridden here, so the app's provider supplies the real one. With no view
// attached it still keeps state between calls: the read fails to find a page until the navigation
// has opened one.
TEST_F(BrowserToolsTest, TheAppsBackendWithoutAViewAnswersFromTheDemonstration) {
    BrowserReadTool read;
    EXPECT_EQ(run(read).text, "No page loaded. Call browser_navigate first.");
    BrowserNavigateTool navigate;
    EXPECT_EQ(run(navigate, {{"url", MockBrowserBackend::newsUrl.toStdString()}}).text,
              "Navigated to https://news.example.com. Page title: \"Example News\".");
    // The real backend's stand-in screenshot is the one-pixel picture, attached.
    const ToolResult shot = run(*std::make_shared<BrowserScreenshotTool>());
    // Unlike the demonstration backend used on its own, the real one gives a picture here, so the
    // tool attaches it.
    ASSERT_EQ(shot.images.size(), 1);
    EXPECT_EQ(QByteArray::fromBase64(shot.images[0].data.toLatin1()), MockBrowserBackend::blankPng());
    // Refused addresses come back as the backend's own text.
    const ToolResult refused = run(navigate, {{"url", "file:///etc/passwd"}});
    EXPECT_EQ(refused.kind, ToolResultKind::error);
    EXPECT_EQ(refused.text, "Only http and https addresses can be opened: file:///etc/passwd");
}

} // namespace browser_tools_test
