// The real backend over a real web view (Qt WebEngine, offscreen) and pages
// served on loopback.
#include "app/browser_view_host.h"
#include "core/di/engine_container.h"
#include "features/agents/services/browser/browser_backend.h"
#include "support/async.h"
#include "support/scripted_http_server.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace browser_webengine_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A small scene that holds the view host and builds the web view on demand. The alias lets C++
// reach the host as a property of the root. If the component is not ready, `makeView` only logs a
// warning and `view` stays null, which shows up as a timeout in `SetUp`.
const char *kHost = R"(
import QtQuick
import Corvanell
Item {
    id: root
    width: 800; height: 600
    property alias host: host
    property Item view: null
    BrowserViewHost { id: host }
    function makeView() {
        const c = Qt.createComponent("qrc:/qt/qml/Corvanell/app/qml/browser/BrowserWebView.qml")
        if (c.status !== Component.Ready) { console.warn(c.errorString()); return }
        view = c.createObject(root, {host: host, startPage: "", width: 800, height: 600})
    }
}
)";

// Fixture that joins a real web view to the container's backend. Tests register pages on the
// loopback server, drive the backend, and check the page itself through `script`.
class WebEngineBrowser : public ::testing::Test {
protected:
    Container container;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    ScriptedHttpServer server;
    // Not owned: it is the container's instance, the same one the view host attaches to.
    RealBrowserBackend *backend = nullptr;

    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // Done before any QML is created, so that the host finds this container through the
        // engine.
        setEngineContainer(engine, container);
        backend = &container.read(realBrowserBackendProvider);
        QQmlComponent component(&engine);
        component.setData(kHost, QUrl(QStringLiteral("qrc:/browser_test/Host.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
        // This sets only the visual parent, which the item needs in order to be drawn in the
        // window. `root` still owns it.
        root->setParentItem(window.contentItem());
        window.resize(800, 600);
        window.show();
        QMetaObject::invokeMethod(root.get(), "makeView");
        // The view attaches some time after it is created, so events are processed until it has,
        // for up to 30 seconds. A fatal failure in `SetUp` skips the test body.
        ASSERT_TRUE(spinUntil([&] { return backend->attached(); }, 30000));
    }
    void TearDown() override {
        // Destroying the scene takes the view with it while the backend lives on, so the backend
        // must notice and report itself detached.
        root.reset();
        EXPECT_FALSE(backend->attached());
    }

    // Registers the page and returns its full address. The path needs its leading slash, since it
    // is joined straight onto the base address.
    QString page(const QByteArray &path, const QByteArray &html) {
        server.route("GET", path, ScriptedResponse::text(200, html, "text/html; charset=utf-8"));
        return server.baseUrl().toString() + QString::fromLatin1(path);
    }
    BrowserViewHost *host() const { return root->property("host").value<BrowserViewHost *>(); }
    // Goes through the host and not the backend's tools, so a test sees what really happened in
    // the page.
    QVariant script(const QString &js) { return await(host()->runScript(js)); }
};

} // namespace

TEST_F(WebEngineBrowser, NavigateWaitsForTheLoadAndReadsThePage) {
    const QString url = page("/hello", "<html><head><title>Hello page</title></head>"
                                       "<body><h1>Hello</h1><p>From the loopback server.</p></body></html>");
    const BrowserStatus result = await(backend->navigate(url));
    ASSERT_TRUE(result.isOk()) << result.error->toStdString();
    // The load has stopped when navigate returns: the page is there.
    EXPECT_EQ(backend->currentUrl(), url);
    EXPECT_EQ(backend->currentTitle(), "Hello page");
    // The address and title come first, then a blank line, then the visible text without its
    // markup.
    EXPECT_EQ(*await(backend->readText()).value,
              "URL: " + url + "\nTitle: Hello page\n\nHello\n\nFrom the loopback server.");
}

// Only the page's text counts towards the limit: 12000 letters become 10000 plus the marker, and
// the heading lines come on top.
TEST_F(WebEngineBrowser, LongPagesAreCutAtTenThousandCharacters) {
    const QByteArray body(12000, 'a');
    const QString url = page("/long", "<html><body style='word-break:break-all'>" + body + "</body></html>");
    ASSERT_TRUE(await(backend->navigate(url)).isOk());
    const QString text = *await(backend->readText()).value;
    const QString expectedTail = QString(10000, u'a') + QStringLiteral("…[truncated]");
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + expectedTail)) << text.right(40).toStdString();
    // Adds up every part, so nothing else can have slipped in. The page declares no title, so its
    // length is taken from the backend instead of being assumed.
    EXPECT_EQ(text.size(), QStringLiteral("URL: \nTitle: \n\n").size() + url.size() + backend->currentTitle().size() +
                               expectedTail.size());
}

// Labels and values are put into scripts, so quotes, backslashes and line breaks must arrive as
// plain characters and neither end a string nor vanish.
TEST_F(WebEngineBrowser, ClickAndFillMatchLabelsHoldingQuotesLiterally) {
    const QString url = page("/form", R"(<html><head><title>Form</title></head><body>
        <button id="signin" onclick="document.title = 'signed in'">SIGN IN NOW</button>
        <a href="#q" id="quoted" onclick="this.dataset.hit = 'yes'; return false">It's "quoted" \ here</a>
        <label for='we"ird'>E-mail address</label><input id='we"ird' name="mail">
        <input name="plain" placeholder="Your name">
        </body></html>)");
    ASSERT_TRUE(await(backend->navigate(url)).isOk());

    // Part of the text is enough and case is ignored: `sign in` finds `SIGN IN NOW`.
    const BrowserResult<QString> click = await(backend->clickByLabel(QStringLiteral("sign in")));
    ASSERT_TRUE(click.isOk()) << click.error->toStdString();
    EXPECT_EQ(*click.value, R"(Clicked "sign in". {"ok":true,"tag":"BUTTON","text":"SIGN IN NOW"})");
    // The title changes only in the button's own handler, so this proves that the click reached
    // the page.
    EXPECT_EQ(script(QStringLiteral("document.title")).toString(), "signed in");

    const BrowserResult<QString> quoted = await(backend->clickByLabel(QStringLiteral(R"(it's "quoted" \)")));
    ASSERT_TRUE(quoted.isOk()) << quoted.error->toStdString();
    EXPECT_EQ(script(QStringLiteral("document.getElementById('quoted').dataset.hit")).toString(), "yes");

    // A label that only matches if the quote or backslash were dropped finds nothing.
    EXPECT_EQ(*await(backend->clickByLabel(QStringLiteral("it\\'s"))).error,
              "No clickable element found matching \"it\\'s\". Try browser_read first to see what's on the page.");

    const QString value = QStringLiteral("O'Brien \"x\" \\ y\n</script>");
    // `e-mail` matches the label's text, and the label leads to its input through an id that
    // itself holds a double quote.
    const BrowserStatus fill = await(backend->fillByField(QStringLiteral("e-mail"), value));
    ASSERT_TRUE(fill.isOk()) << fill.error->toStdString();
    EXPECT_EQ(script(QStringLiteral("document.getElementById('we\"ird').value")).toString(),
              QStringLiteral("O'Brien \"x\" \\ y</script>"));  // an input keeps no line breaks
    // This input has no label, so it is found by its placeholder, again ignoring case.
    ASSERT_TRUE(await(backend->fillByField(QStringLiteral("your NAME"), QStringLiteral("Ann"))).isOk());
    EXPECT_EQ(script(QStringLiteral("document.getElementsByName('plain')[0].value")).toString(), "Ann");
    EXPECT_EQ(*await(backend->fillByField(QStringLiteral("phone"), QStringLiteral("1"))).error,
              "No form field found matching \"phone\". Try browser_read first to see what fields are available.");
}

TEST_F(WebEngineBrowser, LocalFilesAreRefusedAndThePageStays) {
    const QString url = page("/stay", "<html><head><title>Stay</title></head><body>here</body></html>");
    ASSERT_TRUE(await(backend->navigate(url)).isOk());
    // A plain file address, the same kind behind a `view-source:` prefix, and a script address: a
    // check for a leading `file:` alone would let two of them pass.
    for (const char *refused : {"file:///etc/hostname", "view-source:file:///etc/hostname", "javascript:1"}) {
        const BrowserStatus result = await(backend->navigate(QString::fromLatin1(refused)));
        EXPECT_FALSE(result.isOk()) << refused;
    }
    EXPECT_EQ(backend->currentUrl(), url);
    // The view is asked as well as the backend, since the backend's record could stay the same
    // while the view moved on.
    EXPECT_EQ(root->property("view").value<QQuickItem *>()->property("url").toUrl().toString(), url);
}

TEST_F(WebEngineBrowser, AHiddenViewStillBrowsesButGivesNoScreenshot) {
    // Hiding the root hides the view inside it. Loading and reading go on, but there is no picture
    // to take.
    root->setVisible(false);
    const QString url = page("/hidden", "<html><head><title>Hidden</title></head><body>Loaded unseen</body></html>");
    ASSERT_TRUE(await(backend->navigate(url)).isOk());
    EXPECT_EQ(backend->currentTitle(), "Hidden");
    EXPECT_TRUE(await(backend->readText()).value->endsWith("Loaded unseen"));
    EXPECT_EQ(*await(backend->screenshot()).error,
              "Screenshot returned empty. The page may not be visible (webview offscreen or minimized).");
    // Once shown again, the same page gives a picture without a new load.
    root->setVisible(true);
    const BrowserResult<QByteArray> shot = await(backend->screenshot());
    ASSERT_TRUE(shot.isOk()) << shot.error->toStdString();
    // The first four bytes of the PNG signature, enough to tell a real image from empty or other
    // data.
    EXPECT_TRUE(shot.value->startsWith("\x89PNG"));
}

TEST_F(WebEngineBrowser, AFailedLoadIsAnErrorAtOnce) {
    // Nothing listens on the port of a closed server: the load fails and is
    // reported as failed, so navigate does not wait out its 20 seconds.
    QTcpServer closed;
    // No port is named, so the system picks a free one. It has to be read before `close`, after
    // which the server no longer reports it.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/gone").arg(closed.serverPort());
    closed.close();
    // The wait ends at 15 seconds, below navigate's own 20, so a load that merely timed out would
    // fail the test.
    const BrowserStatus result = await(backend->navigate(url), std::chrono::milliseconds(15000));
    ASSERT_FALSE(result.isOk());
    EXPECT_TRUE(result.error->startsWith("Could not load " + url + ": ")) << result.error->toStdString();
    // Longer than the prefix alone, so some reason must follow it.
    EXPECT_GT(result.error->size(), ("Could not load " + url + ": ").size());
}

TEST_F(WebEngineBrowser, AfterThePageProcessDiesToolsAreErrorsUntilANewLoad) {
    const QString stopped = QStringLiteral(
        "The browser page stopped. Open a page again with browser_navigate, or reload or reopen the browser.");
    const QString pay = page("/pay", "<html><head><title>Pay</title></head><body>"
                                     "<input name='password'><button>Pay</button></body></html>");
    ASSERT_TRUE(await(backend->navigate(pay)).isOk());
    // The page's renderer is killed, as when it crashes.
    root->property("view").value<QQuickItem *>()->setProperty("url", QUrl(QStringLiteral("chrome://kill")));
    // The kill address was set on the view directly, since the backend opens only http and https.
    // The renderer's end is noticed some time later, so reading is repeated until it gives this
    // error.
    ASSERT_TRUE(spinUntil([&] { return await(backend->readText()).error == stopped; }, 20000));
    EXPECT_EQ(await(backend->fillByField(QStringLiteral("password"), QStringLiteral("secret"))).error, stopped);
    EXPECT_EQ(await(backend->clickByLabel(QStringLiteral("Pay"))).error, stopped);
    EXPECT_EQ(await(backend->screenshot()).error, stopped);
    // The view outlives its renderer, so a dead page is a different state from a detached view.
    EXPECT_TRUE(backend->attached());
    // A new load starts a new renderer and the tools work on its page.
    const QString next = page("/next", "<html><head><title>Next</title></head><body><input name='q'></body></html>");
    const BrowserStatus loaded = await(backend->navigate(next));
    ASSERT_TRUE(loaded.isOk()) << loaded.error->toStdString();
    EXPECT_EQ(backend->currentTitle(), "Next");
    EXPECT_TRUE(await(backend->fillByField(QStringLiteral("q"), QStringLiteral("x"))).isOk());
    EXPECT_EQ(script(QStringLiteral("document.getElementsByName('q')[0].value")).toString(), "x");
}

} // namespace browser_webengine_test
