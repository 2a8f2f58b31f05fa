/*
 * Carries out the agents' browser calls on an attached web view, or on canned pages when no view
 * host is present. The page operations of RealBrowserBackend first await waitForView, then ask
 * usable for the controller, then run a load, script or screenshot on it. A missing or lost view
 * ends in an error text or in m_mock, depending on m_viewHostPresent. The overlay supplies the
 * state through attachController, detachController and notifyLoadStopped, and BrowserWaiter
 * objects connect those calls to the suspended operations. Tools go through a forwarding wrapper,
 * so they share one page, address and title.
 */
#include "features/agents/services/browser/browser_backend.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "features/agents/agents_log.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {

const AppLogger browserBackendLog(lcAgents, "RealBrowser");

const QString kNoPage = QStringLiteral("No page loaded. Call browser_navigate first.");
const QString kEmptyUrl = QStringLiteral("Empty URL.");

// Given by viewGone when the page is lost during a call while a host is present.
const QString kViewStopped = QStringLiteral(
    "The browser page stopped. Open a page again with browser_navigate, or reload or reopen the browser.");
// Given by noView when a host is present but no view was attached in time.
const QString kViewMissing =
    QStringLiteral("The browser did not open. Open the browser from the drawer and try again.");

// How long the view may take to appear once an agent asks for it.
constexpr std::chrono::milliseconds kViewWait{10000};

// Strips whitespace at the end only, unlike QString::trimmed, so the start of the text keeps its
// layout.
QString trimEnd(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

// The table is a local static, filled on the first call, because its keys are constants defined
// further down in this file. A namespace-scope table at this point would come before them in
// initialization order.
const QHash<QString, MockBrowserBackend::Page> &cannedPages() {
    static const QHash<QString, MockBrowserBackend::Page> pages{
        {MockBrowserBackend::homeUrl,
         {QStringLiteral("Example Domain"),
          QStringLiteral("This domain is for use in illustrative examples in documents. You may use this domain in "
                         "literature without prior coordination."),
          {QStringLiteral("More information...")},
          {}}},
        {MockBrowserBackend::newsUrl,
         {QStringLiteral("Example News"),
          QStringLiteral("Breaking: AI agents can now browse the web autonomously. Industry experts weigh in on what "
                         "this means for productivity."),
          {QStringLiteral("Read full article"), QStringLiteral("Subscribe")},
          {}}},
        {MockBrowserBackend::signInUrl,
         {QStringLiteral("Sign In"),
          QStringLiteral("Please enter your credentials to continue."),
          {QStringLiteral("Forgot password?"), QStringLiteral("Create account")},
          {QStringLiteral("username"), QStringLiteral("password")}}},
        {MockBrowserBackend::searchUrl,
         {QStringLiteral("Search"), QStringLiteral("Search the web for anything."), {}, {QStringLiteral("search_query")}}},
    };
    return pages;
}

// Tells a script that gave nothing from one that gave an empty string: only the former becomes
// `absent`. readText passes an empty string for it, the click and fill calls pass "{}".
QString resultText(const QVariant &value, const QString &absent) {
    if (!value.isValid() || value.isNull()) return absent;
    return value.toString();
}

} // namespace

// The check comes first because `finished` is emitted only once: awaiting the signal after that
// would never resume.
QCoro::Task<> BrowserWaiter::wait() {
    if (!m_done) co_await qCoro(this, &BrowserWaiter::finished);
}

// ---- The demonstration backend.

const QString MockBrowserBackend::homeUrl = QStringLiteral("https://example.com");
const QString MockBrowserBackend::newsUrl = QStringLiteral("https://news.example.com");
const QString MockBrowserBackend::signInUrl = QStringLiteral("https://login.example.com");
const QString MockBrowserBackend::searchUrl = QStringLiteral("https://search.example.com");

MockBrowserBackend::Page MockBrowserBackend::resolve(const QString &url) {
    const auto &pages = cannedPages();
    if (const auto it = pages.constFind(url); it != pages.cend()) return *it;
    return {QStringLiteral("Page at ") + url,
            QStringLiteral("Mock content for ") + url +
                QStringLiteral(". This is a placeholder page rendered by the mock browser backend."),
            {QStringLiteral("Home")},
            {}};
}

QByteArray MockBrowserBackend::blankPng() {
    // Decoded once on the first call; later calls return copies that share the same data.
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAACklEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg==");
    return png;
}

// Address and title are set after the pause, so a call made during those 200 ms still sees the
// previous page. Navigating to "about:blank" succeeds, but noPage then holds and the other
// operations answer kNoPage.
QCoro::Task<BrowserStatus> MockBrowserBackend::navigate(QString url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) co_return BrowserStatus::err(kEmptyUrl);
    co_await m_clock.sleep(std::chrono::milliseconds(200));
    const Page page = resolve(trimmed);
    m_url = trimmed;
    m_title = page.title;
    co_return browserDone();
}

// The page is looked up again from m_url, as only address and title are stored. The search page,
// which has no links, gives the address, title, a blank line, the body and "Form fields:
// search_query"; the sign-in page has a blank line and its links before the fields.
QCoro::Task<BrowserResult<QString>> MockBrowserBackend::readText() {
    if (noPage()) co_return BrowserResult<QString>::err(kNoPage);
    const Page page = resolve(m_url);
    QStringList lines{QStringLiteral("URL: ") + m_url, QStringLiteral("Title: ") + page.title, QString(), page.body};
    if (!page.links.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("Links: ") + page.links.join(QStringLiteral(", ")));
    }
    if (!page.fields.isEmpty()) lines.append(QStringLiteral("Form fields: ") + page.fields.join(QStringLiteral(", ")));
    co_return BrowserResult<QString>::ok(trimEnd(lines.join(u'\n')));
}

// The label is echoed without being compared with the page's links, and the address does not
// change: a click here never leads to another page.
QCoro::Task<BrowserResult<QString>> MockBrowserBackend::clickByLabel(QString label) {
    if (noPage()) co_return BrowserResult<QString>::err(kNoPage);
    co_await m_clock.sleep(std::chrono::milliseconds(150));
    co_return BrowserResult<QString>::ok(QStringLiteral("Clicked \"") + label.trimmed() + QStringLiteral("\" on ") +
                                         m_title + u'.');
}

// Both arguments are ignored, so filling succeeds on every page other than "about:blank" and
// nothing is remembered.
QCoro::Task<BrowserStatus> MockBrowserBackend::fillByField(QString, QString) {
    if (noPage()) co_return BrowserStatus::err(kNoPage);
    co_await m_clock.sleep(std::chrono::milliseconds(100));
    co_return browserDone();
}

QCoro::Task<BrowserResult<QByteArray>> MockBrowserBackend::screenshot() {
    if (noPage()) co_return BrowserResult<QByteArray>::err(kNoPage);
    co_return BrowserResult<QByteArray>::ok(blankPng());
}

// The body is cut to its first 80 UTF-16 units, while links and fields are listed in full and left
// out when empty.
QString MockBrowserBackend::mockScreenshotDescription() const {
    const Page page = resolve(m_url);
    QStringList lines{QStringLiteral("[Screenshot of \"") + page.title + QStringLiteral("\"]"),
                      QStringLiteral("URL: ") + m_url,
                      QStringLiteral("Layout: Header with title, main content area, footer."),
                      QStringLiteral("Visible text: ") + page.body.left(80) + QStringLiteral("...")};
    if (!page.links.isEmpty()) lines.append(QStringLiteral("Clickable: ") + page.links.join(QStringLiteral(", ")));
    if (!page.fields.isEmpty()) lines.append(QStringLiteral("Form fields: ") + page.fields.join(QStringLiteral(", ")));
    return trimEnd(lines.join(u'\n'));
}

// ---- The real backend.

RealBrowserBackend::RealBrowserBackend(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_mock(clock) {}

RealBrowserBackend::~RealBrowserBackend() = default;

// The controller decides whose state is reported. Once the view is detached or destroyed,
// m_controller is null and the answer comes from m_mock, even though m_url still holds the last
// real address.
QString RealBrowserBackend::currentUrl() const { return m_controller ? m_url : m_mock.currentUrl(); }
QString RealBrowserBackend::currentTitle() const { return m_controller ? m_title : m_mock.currentTitle(); }

// m_controller clears itself when the view object is destroyed, but m_hasController stays true;
// that difference is how a destroyed view is told from one that was never attached. Both are set
// before the waiter finishes, because finishing it can resume an operation that reads them.
void RealBrowserBackend::attachController(BrowserController *controller) {
    m_controller = controller;
    m_hasController = controller != nullptr;
    browserBackendLog.info(QStringLiteral("Real browser backend attached."));
    if (m_viewArrived) m_viewArrived->finish();
}

// navigate holds its own shared pointer to the load, so the reset does not destroy a waiter that
// is being awaited. A load report that arrives later finds nothing to finish and only updates
// address and title.
void RealBrowserBackend::detachController() {
    m_controller = nullptr;
    m_hasController = false;
    m_pending.reset();
    browserBackendLog.info(QStringLiteral("Real browser backend detached."));
}

// Address and title are updated even when no navigate is waiting, so loads started in other ways
// are followed too.
void RealBrowserBackend::notifyLoadStopped(const QString &url, const QString &title, const QString &failure) {
    m_url = url;
    m_title = title;
    // m_pending is emptied before the waiter finishes, since the resumed navigate may lead to a
    // new load that registers itself there. The failure text is stored first because navigate
    // reads it on resuming.
    if (auto pending = std::exchange(m_pending, nullptr)) {
        pending->failure = failure;
        pending->waiter.finish();
    }
}

// Leaves the same state as detachController, but does nothing when no controller is recorded, so
// calling it twice is harmless. m_viewHostPresent only changes the log text here.
void RealBrowserBackend::markStale() {
    if (!m_hasController) return;
    browserBackendLog.warning(m_viewHostPresent
                                  ? QStringLiteral("Stale webview controller detected. Native side is gone. Detaching.")
                                  : QStringLiteral("Stale webview controller detected. Native side is gone. Detaching "
                                                   "and falling back to mock."));
    m_controller = nullptr;
    m_hasController = false;
    m_pending.reset();
}

void RealBrowserBackend::staleFallback(const char *operation, const QString &failure) {
    browserBackendLog.warning(QString::fromLatin1(operation) + QStringLiteral(": stale controller (") + failure +
                QStringLiteral("). Falling back to mock."));
    markStale();
}

// Called from the catch blocks. With a host the caller gets an error to return; without one the
// controller is dropped and the empty result tells the caller to go on to m_mock.
std::optional<QString> RealBrowserBackend::viewGone(const char *operation, const QString &failure) {
    if (!m_viewHostPresent) {
        staleFallback(operation, failure);
        return std::nullopt;
    }
    // The view stays attached: a new load starts a new page process in it.
    browserBackendLog.warning(QString::fromLatin1(operation) + QStringLiteral(": the page is gone (") + failure +
                              QStringLiteral(")."));
    return kViewStopped;
}

// Makes the same choice when there was no controller to begin with: an error with a host, nothing
// without one.
std::optional<QString> RealBrowserBackend::noView() const {
    if (m_viewHostPresent) return kViewMissing;
    return std::nullopt;
}

// Call this after waitForView and use the pointer before the next co_await: it is a plain pointer,
// and the view can be destroyed while the caller is suspended. `operation` only labels the log
// lines.
BrowserController *RealBrowserBackend::usable(const char *operation) {
    if (m_controller) return m_controller.data();
    // Attached once, and the view object has been destroyed since.
    if (m_hasController) {
        // With a host only the state is cleared, and the caller then reports the error from
        // noView.
        if (m_viewHostPresent) markStale();
        else staleFallback(operation, QStringLiteral("the web view was destroyed"));
    }
    return nullptr;
}

// Returns at once when a view is attached or no host is present. Otherwise it waits up to
// kViewWait and reports nothing itself: after a timeout, usable gives null and noView supplies the
// error.
QCoro::Task<> RealBrowserBackend::waitForView() {
    // A view destroyed without detaching: the host makes a new one.
    if (m_viewHostPresent && m_hasController && !m_controller) markStale();
    if (m_controller || m_hasController || !m_viewHostPresent) co_return;
    // Calls that arrive while a wait is running share its waiter, so viewWanted is emitted once
    // and the first call's time limit applies to them all.
    auto waiter = m_viewArrived;
    if (!waiter) {
        waiter = std::make_shared<BrowserWaiter>();
        // Stored before the signal, because the overlay may attach a view while handling it.
        // attachController then finds the waiter and finishes it, and no timer is started.
        m_viewArrived = waiter;
        Q_EMIT viewWanted();
        if (!waiter->done())
            m_clock.callAfter(kViewWait, waiter.get(), [w = waiter.get()] { w->finish(true); });
    }
    co_await waiter->wait();
    // Several calls can resume from the same waiter. Only the one still stored is cleared, so a
    // newer wait begun in the meantime is kept.
    if (m_viewArrived == waiter) m_viewArrived.reset();
}

bool RealBrowserBackend::agentMayOpen(const QUrl &url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") return !url.host().isEmpty();
    return scheme == u"about" && url.path() == u"blank" && !url.hasQuery() && !url.hasFragment();
}

QCoro::Task<BrowserStatus> RealBrowserBackend::navigate(QString url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) co_return BrowserStatus::err(kEmptyUrl);
    // Agents open web pages only: a local file or a browser-internal page
    // could hand the page's content (or the user's files) to the model.
    const QUrl target(trimmed, QUrl::StrictMode);
    // Checked before waiting for a view, so a refused address does not cause one to be created.
    if (!agentMayOpen(target))
        co_return BrowserStatus::err(QStringLiteral("Only http and https addresses can be opened: ") + trimmed);
    co_await waitForView();
    BrowserController *controller = usable("navigate");
    if (controller) {
        try {
            auto pending = std::make_shared<PendingLoad>();
            // Registered before load, because the view may report the end of the load from inside
            // that call. In that case the waiter is already done and no timer is needed.
            m_pending = pending;
            controller->load(target);
            // A plain pointer is enough: `pending` lives in the coroutine's frame until navigate
            // returns, even if m_pending is reset or replaced.
            BrowserWaiter *waiter = &pending->waiter;
            if (!waiter->done()) m_clock.callAfter(kLoadTimeout, waiter, [waiter] { waiter->finish(true); });
            co_await waiter->wait();
            // The load is not stopped on a timeout. A late report still updates address and title,
            // and its finish has no effect on this waiter. The 20 in both texts repeats
            // kLoadTimeout and must change with it.
            if (waiter->timedOut()) {
                browserBackendLog.warning(QStringLiteral("Navigate timeout after 20s waiting for onLoadStop on ") +
                                          trimmed + u'.');
                co_return BrowserStatus::err(QStringLiteral("The page did not finish loading within 20 seconds: ") +
                                             trimmed + QStringLiteral(". browser_read shows what has loaded so far."));
            }
            if (!pending->failure.isEmpty())
                co_return BrowserStatus::err(QStringLiteral("Could not load ") + trimmed + QStringLiteral(": ") +
                                             pending->failure);
            co_return browserDone();
        } catch (const BrowserViewGone &e) {
            // BrowserViewGone is itself a std::exception, so this handler has to come before the
            // general one. When viewGone gives no error, control leaves the try block and reaches
            // the call to m_mock below, which cannot stand here because C++ forbids co_await in a
            // handler.
            if (auto error = viewGone("navigate", QString::fromUtf8(e.what()))) co_return BrowserStatus::err(*error);
        } catch (const std::exception &e) {
            browserBackendLog.error(QStringLiteral("navigate failed"), e);
            co_return BrowserStatus::err(QStringLiteral("Navigation failed: ") + QString::fromUtf8(e.what()));
        }
    } else if (auto error = noView()) {
        co_return BrowserStatus::err(*error);
    }
    // Reached only when no host is present, either because there was no view or because it was
    // lost during the load.
    const BrowserStatus result = co_await m_mock.navigate(trimmed);
    m_url = m_mock.currentUrl();
    m_title = m_mock.currentTitle();
    co_return result;
}

QCoro::Task<BrowserResult<QString>> RealBrowserBackend::readText() {
    co_await waitForView();
    if (BrowserController *controller = usable("readText")) {
        const QPointer<BrowserController> guard(controller);
        try {
            const QVariant value = co_await controller->runScript(readScript());
            const QString text = resultText(value, QString());
            // No body, no answer and an empty body all end here. Text made only of spaces does
            // not, as nothing is trimmed before this test.
            if (text.isEmpty())
                co_return BrowserResult<QString>::err(QStringLiteral(
                    "Page returned no text — it may still be loading, or it may be a JavaScript-only page. Try a "
                    "screenshot instead."));
            const QStringList lines{QStringLiteral("URL: ") + currentUrl(), QStringLiteral("Title: ") + currentTitle(),
                                    QString(), text};
            co_return BrowserResult<QString>::ok(trimEnd(lines.join(u'\n')));
        } catch (const BrowserViewGone &e) {
            if (auto error = viewGone("readText", QString::fromUtf8(e.what()))) co_return BrowserResult<QString>::err(*error);
        } catch (const std::exception &e) {
            browserBackendLog.error(QStringLiteral("readText failed"), e);
            co_return BrowserResult<QString>::err(QStringLiteral("readText failed: ") + QString::fromUtf8(e.what()));
        }
    }
    // Reached without a controller, or after viewGone gave no error. In the second case no host is
    // present, so noView is empty too and m_mock answers.
    if (auto error = noView()) co_return BrowserResult<QString>::err(*error);
    co_return co_await m_mock.readText();
}

QCoro::Task<BrowserResult<QString>> RealBrowserBackend::clickByLabel(QString label) {
    co_await waitForView();
    if (BrowserController *controller = usable("clickByLabel")) {
        try {
            const QVariant value = co_await controller->runScript(clickScript(label));
            const QString text = resultText(value, QStringLiteral("{}"));
            // JSON.stringify adds no spaces, so this exact text marks a miss. Quotes inside the
            // element's own text are escaped and cannot produce it. A script without an answer
            // becomes "{}" and counts as a click.
            if (text.contains(QStringLiteral("\"ok\":false")))
                co_return BrowserResult<QString>::err(QStringLiteral("No clickable element found matching \"") +
                                                      label +
                                                      QStringLiteral("\". Try browser_read first to see what's on "
                                                                     "the page."));
            // The page gets 300 ms to react before the caller can go on to its next call. The
            // controller is not used after this pause, so a view lost during it does no harm.
            co_await m_clock.sleep(std::chrono::milliseconds(300));
            co_return BrowserResult<QString>::ok(QStringLiteral("Clicked \"") + label + QStringLiteral("\". ") +
                                                 text);
        } catch (const BrowserViewGone &e) {
            if (auto error = viewGone("clickByLabel", QString::fromUtf8(e.what()))) co_return BrowserResult<QString>::err(*error);
        } catch (const std::exception &e) {
            browserBackendLog.error(QStringLiteral("clickByLabel failed"), e);
            co_return BrowserResult<QString>::err(QStringLiteral("clickByLabel failed: ") +
                                                  QString::fromUtf8(e.what()));
        }
    }
    if (auto error = noView()) co_return BrowserResult<QString>::err(*error);
    co_return co_await m_mock.clickByLabel(label);
}

// Follows the same steps as clickByLabel, but without a pause, and the script's details about the
// matched field are not passed on.
QCoro::Task<BrowserStatus> RealBrowserBackend::fillByField(QString field, QString value) {
    co_await waitForView();
    if (BrowserController *controller = usable("fillByField")) {
        try {
            const QVariant result = co_await controller->runScript(fillScript(field, value));
            const QString text = resultText(result, QStringLiteral("{}"));
            if (text.contains(QStringLiteral("\"ok\":false")))
                co_return BrowserStatus::err(QStringLiteral("No form field found matching \"") + field +
                                             QStringLiteral("\". Try browser_read first to see what fields are "
                                                            "available."));
            co_return browserDone();
        } catch (const BrowserViewGone &e) {
            if (auto error = viewGone("fillByField", QString::fromUtf8(e.what()))) co_return BrowserStatus::err(*error);
        } catch (const std::exception &e) {
            browserBackendLog.error(QStringLiteral("fillByField failed"), e);
            co_return BrowserStatus::err(QStringLiteral("fillByField failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (auto error = noView()) co_return BrowserStatus::err(*error);
    co_return co_await m_mock.fillByField(field, value);
}

QCoro::Task<BrowserResult<QByteArray>> RealBrowserBackend::screenshot() {
    co_await waitForView();
    if (BrowserController *controller = usable("screenshot")) {
        try {
            const QByteArray png = co_await controller->screenshot();
            // The controller gives empty bytes when nothing is on screen, which is turned into an
            // error so that no caller receives an empty picture as a success.
            if (png.isEmpty())
                co_return BrowserResult<QByteArray>::err(QStringLiteral(
                    "Screenshot returned empty. The page may not be visible (webview offscreen or minimized)."));
            co_return BrowserResult<QByteArray>::ok(png);
        } catch (const BrowserViewGone &e) {
            if (auto error = viewGone("screenshot", QString::fromUtf8(e.what()))) co_return BrowserResult<QByteArray>::err(*error);
        } catch (const std::exception &e) {
            browserBackendLog.error(QStringLiteral("screenshot failed"), e);
            co_return BrowserResult<QByteArray>::err(QStringLiteral("screenshot failed: ") +
                                                     QString::fromUtf8(e.what()));
        }
    }
    if (auto error = noView()) co_return BrowserResult<QByteArray>::err(*error);
    co_return co_await m_mock.screenshot();
}

// ---- Page scripts.

QString RealBrowserBackend::jsString(const QString &text) {
    // A JSON string is a JavaScript string literal; the separators U+2028 and
    // U+2029 and "<" are escaped as well, so the literal survives any parser.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // QJsonDocument needs an array or object at its root, so the text was wrapped in an array and
    // the brackets are cut off here. The text a"b becomes ["a\"b"] and then "a\"b", quotes
    // included.
    json = json.mid(1, json.size() - 2);
    // These replacements must follow the JSON encoding; done earlier, their backslashes would be
    // escaped again and the page would see the six characters instead of the one they stand for.
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    json.replace(u'<', QStringLiteral("\\u003c"));
    return json;
}

// The mark is added after the cut: 10,001 units of page text come back as 10,000 plus the 12 units
// of the ellipsis and "[truncated]".
QString RealBrowserBackend::readScript() {
    return QStringLiteral(
               "(function () {"
               " var body = document.body;"
               " var text = body ? body.innerText : '';"
               " var max = %1;"
               " return text.length > max ? text.substring(0, max) + '\\u2026[truncated]' : text;"
               "})()")
        .arg(kMaxTextLength);
}

// Clicks the first element in document order whose text, value, aria-label or title contains the
// label, ignoring case. A label of "sign" therefore also matches "Design" if that comes first. The
// result is a JSON string, which clickByLabel searches for the failed mark.
QString RealBrowserBackend::clickScript(const QString &label) {
    return QStringLiteral(
               "(function () {"
               " var needle = %1.toLowerCase();"
               " var nodes = document.querySelectorAll('a, button, [role=\"button\"], input[type=\"submit\"], "
               "input[type=\"button\"]');"
               " for (var i = 0; i < nodes.length; i++) {"
               "  var el = nodes[i];"
               "  var hay = ((el.innerText || '') + ' ' + (el.value || '') + ' ' +"
               " (el.getAttribute('aria-label') || '') + ' ' + (el.getAttribute('title') || '')).toLowerCase();"
               "  if (hay.indexOf(needle) !== -1) {"
               "   el.click();"
               "   var shown = (el.innerText || el.value || '').trim().substring(0, 80);"
               "   return JSON.stringify({ok: true, tag: el.tagName, text: shown});"
               "  }"
               " }"
               " return JSON.stringify({ok: false});"
               "})()")
        .arg(jsString(label));
}

// Takes the first field whose name, id, placeholder or label contains the needle, ignoring case;
// the value is written as given. A label is found only through its `for` attribute, so a field
// without an id cannot match by label. The input and change events are dispatched by hand because
// setting `value` from a script fires neither, and page code listening for them would miss the new
// text.
QString RealBrowserBackend::fillScript(const QString &field, const QString &value) {
    // Both texts go in through one two-argument arg call. Chained calls would also replace a "%2"
    // that appears inside the field name.
    return QStringLiteral(
               "(function () {"
               " var needle = %1.toLowerCase();"
               " var value = %2;"
               " var nodes = document.querySelectorAll('input, textarea, select');"
               " for (var i = 0; i < nodes.length; i++) {"
               "  var el = nodes[i];"
               "  var name = (el.getAttribute('name') || '').toLowerCase();"
               "  var id = el.getAttribute('id') || '';"
               "  var placeholder = (el.getAttribute('placeholder') || '').toLowerCase();"
               "  var labelText = '';"
               "  if (id) {"
               "   var label = document.querySelector('label[for=\"' + CSS.escape(id) + '\"]');"
               "   if (label) labelText = (label.innerText || '').toLowerCase();"
               "  }"
               "  if (name.indexOf(needle) !== -1 || id.toLowerCase().indexOf(needle) !== -1 ||"
               " placeholder.indexOf(needle) !== -1 || labelText.indexOf(needle) !== -1) {"
               "   el.focus();"
               "   el.value = value;"
               "   el.dispatchEvent(new Event('input', {bubbles: true}));"
               "   el.dispatchEvent(new Event('change', {bubbles: true}));"
               "   return JSON.stringify({ok: true, tag: el.tagName,"
               " key: el.getAttribute('name') || id || el.getAttribute('placeholder') || ''});"
               "  }"
               " }"
               " return JSON.stringify({ok: false});"
               "})()")
        .arg(jsString(field), jsString(value));
}

// ---- Providers.

const Provider<RealBrowserBackend> realBrowserBackendProvider{"realBrowserBackend", [](Ref &ref) {
    return std::make_unique<RealBrowserBackend>(ref.read(clockProvider));
}};

const Provider<BrowserUserSession> browserUserSessionProvider{
    "browserUserSession", perUser, [](Ref &) { return std::make_unique<BrowserUserSession>(); }};

namespace {
// The tools' view of the real backend: every call goes to it.
class SharedBrowserBackend final : public BrowserBackend {
public:
    // Holds a reference, so the real backend has to outlive this object. demonstration() is not
    // forwarded and stays null, even while m_mock is answering.
    explicit SharedBrowserBackend(RealBrowserBackend &real) : m_real(real) {}
    QCoro::Task<BrowserStatus> navigate(QString url) override { return m_real.navigate(std::move(url)); }
    QCoro::Task<BrowserResult<QString>> readText() override { return m_real.readText(); }
    QCoro::Task<BrowserResult<QString>> clickByLabel(QString label) override {
        return m_real.clickByLabel(std::move(label));
    }
    QCoro::Task<BrowserStatus> fillByField(QString field, QString value) override {
        return m_real.fillByField(std::move(field), std::move(value));
    }
    QCoro::Task<BrowserResult<QByteArray>> screenshot() override { return m_real.screenshot(); }
    QString currentUrl() const override { return m_real.currentUrl(); }
    QString currentTitle() const override { return m_real.currentTitle(); }

private:
    RealBrowserBackend &m_real;
};
} // namespace

// The unique_ptr made here owns just the wrapper; the real backend stays owned through its own
// provider, where the overlay and the tools meet on the same instance.
const Provider<BrowserBackend> browserBackendProvider{"browserBackend", [](Ref &ref) -> std::unique_ptr<BrowserBackend> {
    return std::make_unique<SharedBrowserBackend>(ref.watch(realBrowserBackendProvider));
}};

} // namespace corvanell
