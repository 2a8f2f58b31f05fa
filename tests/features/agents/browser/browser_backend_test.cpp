/*
 * Checks the browser tools an agent uses, on the mock with its canned pages and on the real
 * backend. A call on the real backend goes to the attached view if there is one. Without a view,
 * or once the view is gone, the outcome depends on setViewHostPresent: the mock answers when no
 * host was announced, and an error comes back when one was. A navigation ends when
 * notifyLoadStopped reports the page or when its time runs out, so the fake view or the test has
 * to make that report. The last test runs the generated scripts' text through a JavaScript engine.
 */
#include "browser_test_support.h"

#include "features/agents/services/browser/browser_backend.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/timer_clock.h"

#include <QJSEngine>
#include <gtest/gtest.h>

namespace browser_backend_test {

using namespace corvanell;
using namespace corvanell::test;
using namespace std::chrono_literals;

namespace {

// The mock's answer to a tool used before any page is open. Getting it from the real backend
// therefore also shows that the call was passed on to the mock.
const QString kNoPage = QStringLiteral("No page loaded. Call browser_navigate first.");

// A real backend attached to a fake view that reports every load as done
// with the given title.
struct AttachedBackend {
    // Declared before the backend, which is built from it; members are constructed in the order
    // they are declared.
    ManualClock clock;
    RealBrowserBackend backend{clock};
    FakeBrowserController view;
    explicit AttachedBackend(const QString &title = QStringLiteral("Loaded")) {
        // Set before the view is attached, so that no load can go unreported. The callback holds
        // the address of this object, which therefore must stay where it was built and not be
        // copied or moved.
        view.onLoad = [this, title](const QUrl &url) { backend.notifyLoadStopped(url.toString(), title); };
        backend.attachController(&view);
    }
};

} // namespace

TEST(MockBrowser, BlankUrlIsRefusedOnBothBackends) {
    ManualClock clock;
    MockBrowserBackend mock(clock);
    EXPECT_EQ(await(mock.navigate(QStringLiteral("   "))).error, QStringLiteral("Empty URL."));
    RealBrowserBackend real(clock);
    EXPECT_EQ(await(real.navigate(QStringLiteral(" \t "))).error, QStringLiteral("Empty URL."));
    AttachedBackend attached;
    EXPECT_EQ(await(attached.backend.navigate(QString())).error, QStringLiteral("Empty URL."));
    // The refusal comes before the view is asked to load anything.
    EXPECT_TRUE(attached.view.loads.isEmpty());
}

TEST(MockBrowser, NothingWorksBeforeTheFirstPage) {
    ManualClock clock;
    MockBrowserBackend mock(clock);
    EXPECT_EQ(mock.currentUrl(), "about:blank");
    EXPECT_EQ(mock.currentTitle(), "New Tab");
    EXPECT_EQ(await(mock.readText()).error, kNoPage);
    EXPECT_EQ(await(mock.clickByLabel(QStringLiteral("x"))).error, kNoPage);
    EXPECT_EQ(await(mock.fillByField(QStringLiteral("a"), QStringLiteral("b"))).error, kNoPage);
    EXPECT_EQ(await(mock.screenshot()).error, kNoPage);
    // The description works without a page and uses the made-up title for about:blank, although
    // currentTitle says New Tab.
    EXPECT_TRUE(mock.mockScreenshotDescription().startsWith("[Screenshot of \"Page at about:blank\"]\nURL: about:blank\n"));
    // The refusals cost no simulated waiting; the mock sleeps only once it has work to do.
    EXPECT_TRUE(clock.sleeps().isEmpty());
}

TEST(MockBrowser, UnknownAddressGetsAMadeUpPage) {
    ManualClock clock;
    MockBrowserBackend mock(clock);
    // The spaces around the address are dropped, as the expectations on the current address and
    // title show.
    ASSERT_TRUE(await(mock.navigate(QStringLiteral("  https://nowhere.test/a  "))).isOk());
    // One pause of 200 ms stands for the page load. Comparing the whole list also rules out a
    // second pause.
    EXPECT_EQ(clock.sleeps(), (QList<std::chrono::milliseconds>{200ms}));
    EXPECT_EQ(mock.currentUrl(), "https://nowhere.test/a");
    EXPECT_EQ(mock.currentTitle(), "Page at https://nowhere.test/a");
    // This page has a link but no fields, so the text ends with the Links line and has no line for
    // form fields.
    EXPECT_EQ(*await(mock.readText()).value,
              "URL: https://nowhere.test/a\nTitle: Page at https://nowhere.test/a\n\nMock content for "
              "https://nowhere.test/a. This is a placeholder page rendered by the mock browser backend.\n\nLinks: Home");
}

TEST(MockBrowser, CannedPagesReadAndDescribeThemselves) {
    ManualClock clock;
    MockBrowserBackend mock(clock);
    await(mock.navigate(MockBrowserBackend::searchUrl));
    // The opposite case: form fields and no links, so the Links line is left out.
    EXPECT_EQ(*await(mock.readText()).value, "URL: " + MockBrowserBackend::searchUrl +
                                                 "\nTitle: Search\n\nSearch the web for anything.\nForm fields: "
                                                 "search_query");
    await(mock.navigate(MockBrowserBackend::signInUrl));
    EXPECT_EQ(*await(mock.readText()).value,
              "URL: " + MockBrowserBackend::signInUrl +
                  "\nTitle: Sign In\n\nPlease enter your credentials to continue.\n\nLinks: Forgot password?, Create "
                  "account\nForm fields: username, password");
    await(mock.navigate(MockBrowserBackend::newsUrl));
    // The visible text is cut after 80 characters, counting the space after "weigh", and then gets
    // three dots.
    EXPECT_EQ(mock.mockScreenshotDescription(),
              "[Screenshot of \"Example News\"]\nURL: " + MockBrowserBackend::newsUrl +
                  "\nLayout: Header with title, main content area, footer.\nVisible text: Breaking: AI agents can now "
                  "browse the web autonomously. Industry experts weigh ...\nClickable: Read full article, "
                  "Subscribe");
    // The label is trimmed before it is looked up and also in the reply.
    EXPECT_EQ(*await(mock.clickByLabel(QStringLiteral("  Subscribe "))).value, "Clicked \"Subscribe\" on Example News.");
    // The mock accepts a field the page doesn't have, whereas the real backend reports an error
    // when its script finds none.
    EXPECT_TRUE(await(mock.fillByField(QStringLiteral("nothing"), QStringLiteral("x"))).isOk());
    const QByteArray png = *await(mock.screenshot()).value;
    EXPECT_EQ(png.size(), 67);
    // The hex escape ends at P, which isn't a hex digit, so this is the byte 0x89 followed by the
    // three letters that open a PNG file.
    EXPECT_TRUE(png.startsWith("\x89PNG"));
}

TEST(RealBrowser, WithoutAViewTheDemonstrationAnswersAndItsPageIsCurrent) {
    ManualClock clock;
    RealBrowserBackend backend(clock);
    EXPECT_EQ(backend.currentUrl(), "about:blank");
    EXPECT_EQ(await(backend.readText()).error, kNoPage);
    ASSERT_TRUE(await(backend.navigate(MockBrowserBackend::homeUrl)).isOk());
    // The address and title are those of the mock's page, so a caller can't tell from them which
    // backend answered.
    EXPECT_EQ(backend.currentUrl(), MockBrowserBackend::homeUrl);
    EXPECT_EQ(backend.currentTitle(), "Example Domain");
    EXPECT_EQ(backend.demonstration(), nullptr);
    EXPECT_EQ(await(backend.screenshot()).value->size(), 67);
}

TEST(RealBrowser, NavigateLoadsTheAddressUnchangedAndTakesTheReportedPage) {
    AttachedBackend a(QStringLiteral("Hello"));
    ASSERT_TRUE(await(a.backend.navigate(QStringLiteral(" http://127.0.0.1:9/x?q=1 "))).isOk());
    ASSERT_EQ(a.view.loads.size(), 1);
    // Only the outer spaces go. Port, path and query reach the view as they were given.
    EXPECT_EQ(a.view.loads[0].toString(), "http://127.0.0.1:9/x?q=1");
    EXPECT_EQ(a.backend.currentUrl(), "http://127.0.0.1:9/x?q=1");
    EXPECT_EQ(a.backend.currentTitle(), "Hello");
}

TEST(RealBrowser, AgentsOpenOnlyWebPages) {
    // Local files, scripts and browser-internal pages are refused before the
    // view sees them; the user's own address field is not affected.
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a", true},   {"HTTP://EXAMPLE.COM", true},  {"about:blank", true},
        {"file:///etc/passwd", false},     {"FILE:///home", false},       {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false}, {"about:config", false},      {"chrome://settings", false},
        {"view-source:https://a.b", false}, {"ftp://example.com", false}, {"example.com", false},
        {"https://", false},               {"blob:https://a.b/1", false},
    };
    for (const auto &c : cases) {
        // A new backend and view for each row, so the number of loads below belongs to this
        // address alone.
        AttachedBackend a;
        const BrowserStatus result = await(a.backend.navigate(QString::fromUtf8(c.url)));
        EXPECT_EQ(result.isOk(), c.allowed) << c.url;
        EXPECT_EQ(a.view.loads.size(), c.allowed ? 1 : 0) << c.url;
        if (!c.allowed) {
            // The message repeats the address as it was typed, so the agent can see which one was
            // turned down.
            EXPECT_EQ(*result.error, "Only http and https addresses can be opened: " + QString::fromUtf8(c.url));
        }
    }
}

TEST(RealBrowser, NavigateWaitsForTheLoadToStop) {
    // Time moves only when the test advances it, so the wait can be stopped just short of its
    // limit without really waiting.
    TimerClock clock;
    RealBrowserBackend backend(clock);
    FakeBrowserController view;
    backend.attachController(&view);
    bool done = false;
    // The coroutine reads its captures through the lambda object, so the lambda needs a name and
    // has to outlive the task. Calling a temporary lambda would leave the captures dangling after
    // the first suspension.
    auto run = [&]() -> QCoro::Task<> {
        co_await backend.navigate(QStringLiteral("https://a.test/"));
        done = true;
    };
    auto task = run();
    // The task runs at once up to its first real wait, so the load has already been requested
    // here, before the clock moves.
    ASSERT_EQ(view.loads.size(), 1);
    // One second short of the 20 second limit.
    clock.advance(19s);
    EXPECT_FALSE(done);
    backend.notifyLoadStopped(QStringLiteral("https://a.test/"), QStringLiteral("A"));
    EXPECT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(backend.currentTitle(), "A");
}

TEST(RealBrowser, APageThatNeverStopsLoadingIsAnErrorAfterTwentySeconds) {
    LogCapture logs;
    TimerClock clock;
    RealBrowserBackend backend(clock);
    FakeBrowserController view;
    backend.attachController(&view);
    // Empty means that the navigation is still running, which an ordinary status value couldn't
    // express.
    std::optional<BrowserStatus> first;
    std::optional<BrowserStatus> second;
    // The address is passed by value because the coroutine still needs it after suspending, when
    // the caller's temporary is gone. The result is a reference to a local that outlives both
    // tasks.
    auto run = [&](QString url, std::optional<BrowserStatus> &out) -> QCoro::Task<> {
        out = co_await backend.navigate(url);
    };
    auto one = run(QStringLiteral("https://slow.test/1"), first);
    clock.advance(5s);
    // A second navigation takes over the pending load; the first ends by its time-out.
    auto two = run(QStringLiteral("https://slow.test/2"), second);
    backend.notifyLoadStopped(QStringLiteral("https://slow.test/2"), QStringLiteral("Two"));
    EXPECT_TRUE(spinUntil([&] { return second.has_value(); }));
    // The report settled just the newer navigation. The first is still waiting, although its load
    // has been replaced.
    EXPECT_FALSE(first.has_value());
    // 5 + 15 = 20 seconds since the first navigation began, but only 15 since the second.
    clock.advance(15s);
    EXPECT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(second->isOk());
    EXPECT_EQ(first->error, "The page did not finish loading within 20 seconds: https://slow.test/1. browser_read "
                            "shows what has loaded so far.");
    EXPECT_TRUE(logs.containsPart("Navigate timeout after 20s waiting for onLoadStop on https://slow.test/1."));
    // The second navigation ended by the report, so it must not log a time-out.
    EXPECT_FALSE(logs.containsPart("https://slow.test/2."));
}

TEST(RealBrowser, ALoadThatDidNotCompleteIsAnError) {
    AttachedBackend a;
    // Replaces the callback from the constructor. The third argument of the report carries the
    // reason for the failure and turns the load into an error.
    a.view.onLoad = [&](const QUrl &url) {
        a.backend.notifyLoadStopped(url.toString(), QString(), QStringLiteral("Connection refused"));
    };
    EXPECT_EQ(await(a.backend.navigate(QStringLiteral("http://127.0.0.1:9/gone"))).error,
              "Could not load http://127.0.0.1:9/gone: Connection refused");
    // A failed load still becomes the current page, so later calls refer to the address that was
    // tried.
    EXPECT_EQ(a.backend.currentUrl(), "http://127.0.0.1:9/gone");
}

TEST(RealBrowser, ReadTextFramesThePageTextAndRefusesAnEmptyPage) {
    AttachedBackend a(QStringLiteral("T"));
    await(a.backend.navigate(QStringLiteral("https://a.test/")));
    // The trailing line breaks are removed from the framed text.
    a.view.scriptResult = QStringLiteral("Body text\n\n");
    EXPECT_EQ(*await(a.backend.readText()).value, "URL: https://a.test/\nTitle: T\n\nBody text");
    // No value at all and an empty string are treated alike.
    for (const QVariant &empty : {QVariant(), QVariant(QString())}) {
        a.view.scriptResult = empty;
        EXPECT_EQ(*await(a.backend.readText()).error,
                  "Page returned no text — it may still be loading, or it may be a JavaScript-only page. Try a "
                  "screenshot instead.");
    }
}

TEST(RealBrowser, ClickAndFillReportWhatTheScriptsFound) {
    AttachedBackend a(QStringLiteral("Form"));
    await(a.backend.navigate(QStringLiteral("https://a.test/")));
    // A script that returns nothing counts as a success, and the reply shows {} in place of its
    // result.
    a.view.scriptResult = QVariant();
    EXPECT_EQ(*await(a.backend.clickByLabel(QStringLiteral("Go"))).value, "Clicked \"Go\". {}");
    // The last pause is the 300 ms that follow the click.
    EXPECT_EQ(a.clock.sleeps().back(), 300ms);
    a.view.scriptResult = QStringLiteral(R"({"ok":true,"tag":"BUTTON","text":"Go"})");
    EXPECT_EQ(*await(a.backend.clickByLabel(QStringLiteral("Go"))).value,
              R"(Clicked "Go". {"ok":true,"tag":"BUTTON","text":"Go"})");
    // Only an explicit false for ok makes the call fail. The same result is still in place for the
    // fill below.
    a.view.scriptResult = QStringLiteral(R"({"ok":false})");
    EXPECT_EQ(*await(a.backend.clickByLabel(QStringLiteral("Nope"))).error,
              "No clickable element found matching \"Nope\". Try browser_read first to see what's on the page.");
    const BrowserStatus missingField = await(a.backend.fillByField(QStringLiteral("email"), QStringLiteral("x")));
    // On failure this prints the script that was sent, which shows what the fake view was asked to
    // run.
    ASSERT_FALSE(missingField.isOk()) << a.view.scripts.last().toStdString();
    EXPECT_EQ(*missingField.error,
              "No form field found matching \"email\". Try browser_read first to see what fields are available.");
    a.view.scriptResult = QVariant();
    EXPECT_TRUE(await(a.backend.fillByField(QStringLiteral("email"), QStringLiteral("x"))).isOk());
}

TEST(RealBrowser, AnEmptyScreenshotIsAnError) {
    AttachedBackend a;
    // The fake has no image until one is set, so the first call sees empty data.
    EXPECT_EQ(*await(a.backend.screenshot()).error,
              "Screenshot returned empty. The page may not be visible (webview offscreen or minimized).");
    a.view.png = MockBrowserBackend::blankPng();
    EXPECT_EQ(*await(a.backend.screenshot()).value, MockBrowserBackend::blankPng());
}

// Without a view host (no window to show a browser in) the demonstration
// answers for a view that went away.
TEST(RealBrowser, WithoutAViewHostAViewWhoseNativeSideIsGoneFallsBackToTheDemonstration) {
    LogCapture logs;
    AttachedBackend a(QStringLiteral("Real"));
    await(a.backend.navigate(QStringLiteral("https://a.test/")));
    EXPECT_EQ(a.backend.currentUrl(), "https://a.test/");
    a.view.gone = true;
    // readText finds the view gone and is answered by the mock, which has no page of its own yet.
    // The page the real view had open isn't carried over.
    EXPECT_EQ(await(a.backend.readText()).error, kNoPage);
    EXPECT_TRUE(logs.containsPart("readText: stale controller (no handler for the call). Falling back to mock."));
    EXPECT_TRUE(logs.containsPart(
        "Stale webview controller detected. Native side is gone. Detaching and falling back to mock."));
    EXPECT_FALSE(a.backend.attached());
    EXPECT_EQ(a.backend.currentUrl(), "about:blank");
    // Later calls go to the demonstration without touching the view.
    a.view.gone = false;
    ASSERT_TRUE(await(a.backend.navigate(MockBrowserBackend::newsUrl)).isOk());
    // Still just the load from before the view went away.
    EXPECT_EQ(a.view.loads.size(), 1);
    EXPECT_EQ(a.backend.currentTitle(), "Example News");
}

TEST(RealBrowser, AViewObjectDestroyedUnderTheBackendCountsAsGone) {
    LogCapture logs;
    ManualClock clock;
    RealBrowserBackend backend(clock);
    auto view = std::make_unique<FakeBrowserController>();
    backend.attachController(view.get());
    // The backend isn't told. It has to notice at the next call that the object it was given no
    // longer exists.
    view.reset();
    EXPECT_EQ(await(backend.screenshot()).error, kNoPage);
    // The text stops at the bracket, so the reason given inside it isn't pinned down.
    EXPECT_TRUE(logs.containsPart("screenshot: stale controller ("));
    EXPECT_FALSE(backend.attached());
}

// With a view host (the app's window), the demonstration never answers: a
// view whose page is gone, or no view at all, is an error for every tool.
TEST(RealBrowser, WithAViewHostAGoneViewIsAnErrorAndANewLoadGetsThrough) {
    const QString stopped = QStringLiteral(
        "The browser page stopped. Open a page again with browser_navigate, or reload or reopen the browser.");
    AttachedBackend a(QStringLiteral("Real"));
    // This flag alone separates the test from the one without a host: the same gone view now gives
    // errors instead of the mock's pages.
    a.backend.setViewHostPresent(true);
    ASSERT_TRUE(await(a.backend.navigate(QStringLiteral("https://bank.test/"))).isOk());
    a.view.gone = true;
    EXPECT_EQ(await(a.backend.navigate(QStringLiteral("https://bank.test/pay"))).error, stopped);
    EXPECT_EQ(await(a.backend.readText()).error, stopped);
    EXPECT_EQ(await(a.backend.clickByLabel(QStringLiteral("Pay"))).error, stopped);
    EXPECT_EQ(await(a.backend.fillByField(QStringLiteral("password"), QStringLiteral("x"))).error, stopped);
    EXPECT_EQ(await(a.backend.screenshot()).error, stopped);
    // The view stays attached, so it can answer again later. Without a host it would have been
    // detached.
    EXPECT_TRUE(a.backend.attached());
    // The navigation to /pay failed, so the page from before it remains the current one.
    EXPECT_EQ(a.backend.currentUrl(), "https://bank.test/");
    // The page process back (a new load starts one), the view answers again.
    a.view.gone = false;
    ASSERT_TRUE(await(a.backend.navigate(QStringLiteral("https://bank.test/again"))).isOk());
    // The first page and this one. The attempt on /pay while the view was gone isn't counted.
    EXPECT_EQ(a.view.loads.size(), 2);
    EXPECT_EQ(a.backend.currentTitle(), "Real");
}

TEST(RealBrowser, WithAViewHostAViewThatNeverComesIsAnError) {
    const QString missing = QStringLiteral("The browser did not open. Open the browser from the drawer and try again.");
    TimerClock clock;
    RealBrowserBackend backend(clock);
    backend.setViewHostPresent(true);
    int asked = 0;
    // viewWanted is how the backend asks for a view to be opened. Nobody attaches one here, so
    // each wait has to run out.
    QObject::connect(&backend, &RealBrowserBackend::viewWanted, [&] { ++asked; });
    std::optional<BrowserResult<QString>> read;
    auto run = [&]() -> QCoro::Task<> { read = co_await backend.readText(); };
    auto task = run();
    // The request goes out as soon as the tool is called, before any time has passed.
    EXPECT_EQ(asked, 1);
    // By ten seconds the wait for a view has ended, and the call reports the error.
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return read.has_value(); }));
    EXPECT_EQ(read->error, missing);
    // A view attached once and destroyed since: a new one is asked for.
    auto view = std::make_unique<FakeBrowserController>();
    backend.attachController(view.get());
    view.reset();
    std::optional<BrowserStatus> fill;
    auto run2 = [&]() -> QCoro::Task<> {
        fill = co_await backend.fillByField(QStringLiteral("password"), QStringLiteral("x"));
    };
    auto task2 = run2();
    // The destroyed view doesn't count as present, so the second call asks again and waits afresh.
    EXPECT_EQ(asked, 2);
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return fill.has_value(); }));
    EXPECT_EQ(fill->error, missing);
}

TEST(BrowserScripts, TextsStayOneJavaScriptLiteral) {
    // Each text goes into a script as a literal; evaluating it gives the text back.
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("it's"),
        QStringLiteral(R"(say "hi")"),
        QStringLiteral(R"(back\slash\)"),
        QStringLiteral("line\nbreak\r\n"),
        QStringLiteral("sep\u2028arators\u2029"),
        QStringLiteral("</script><script>alert(1)</script>"),
        QStringLiteral("'); alert(1); ('"),
        QStringLiteral("\"]') , a[href*=\""),
        QStringLiteral("tab\tnul") + QChar(0) + QStringLiteral("end"),
        QStringLiteral("émoji 😀"),
    };
    QJSEngine engine;
    for (const QString &text : texts) {
        const QString literal = RealBrowserBackend::jsString(text);
        const QJSValue value = engine.evaluate(literal);
        EXPECT_FALSE(value.isError()) << literal.toStdString();
        // The text must come back exactly, which covers quotes, backslashes, line breaks and the
        // nul in the middle.
        EXPECT_EQ(value.toString(), text) << literal.toStdString();
        // With no < in the literal, a text containing </script> can't close a script element
        // around it.
        EXPECT_FALSE(literal.contains(u'<'));
        // The scripts compile whatever the texts hold.
        for (const QString &script : {RealBrowserBackend::clickScript(text),
                                      RealBrowserBackend::fillScript(text, text)}) {
            // The script is wrapped in a function that is never called, so it is parsed but not
            // run; the engine has no page for it to act on. It has to be a single expression to
            // fit after return.
            const QJSValue parsed =
                engine.evaluate(QStringLiteral("(function () { return ") + script + QStringLiteral("; })"));
            EXPECT_FALSE(parsed.isError()) << parsed.toString().toStdString() << " in " << script.toStdString();
        }
    }
}

} // namespace browser_backend_test
