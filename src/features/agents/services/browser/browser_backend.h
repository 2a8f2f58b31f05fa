#pragma once

#include "core/di/container.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <variant>

namespace corvanell {

class Clock;
class MockBrowserBackend;

// The outcome of one browser operation: a value on success (when the
// operation has one) or a finished sentence saying what went wrong.
template <class T>
struct BrowserResult {
    std::optional<T> value;
    std::optional<QString> error;

    bool isOk() const { return !error.has_value(); }
    static BrowserResult ok(T v) { return {std::move(v), std::nullopt}; }
    static BrowserResult err(QString text) { return {std::nullopt, std::move(text)}; }
};

// A success that carries nothing (`navigate`, `fillByField`).
using BrowserStatus = BrowserResult<std::monostate>;
inline BrowserStatus browserDone() { return BrowserStatus::ok({}); }

// The one shared browser the agents drive. No operation throws; every failure
// is an error result.
class BrowserBackend {
public:
    virtual ~BrowserBackend() = default;
    virtual QCoro::Task<BrowserStatus> navigate(QString url) = 0;
    virtual QCoro::Task<BrowserResult<QString>> readText() = 0;
    virtual QCoro::Task<BrowserResult<QString>> clickByLabel(QString label) = 0;
    virtual QCoro::Task<BrowserStatus> fillByField(QString field, QString value) = 0;
    virtual QCoro::Task<BrowserResult<QByteArray>> screenshot() = 0;
    virtual QString currentUrl() const = 0;
    virtual QString currentTitle() const = 0;
    // The demonstration backend itself, when this is one (the screenshot tool
    // then describes the page instead of sending a picture).
    virtual const MockBrowserBackend *demonstration() const { return nullptr; }
};

// The demonstration browser: four canned pages and a made-up page for any
// other address. Starts on "about:blank" ("New Tab").
class MockBrowserBackend final : public BrowserBackend {
public:
    struct Page {
        QString title;
        QString body;
        QStringList links;
        QStringList fields;
    };
    // The canned pages' addresses.
    static const QString homeUrl;
    static const QString newsUrl;
    static const QString signInUrl;
    static const QString searchUrl;

    explicit MockBrowserBackend(Clock &clock) : m_clock(clock) {}

    QCoro::Task<BrowserStatus> navigate(QString url) override;
    QCoro::Task<BrowserResult<QString>> readText() override;
    QCoro::Task<BrowserResult<QString>> clickByLabel(QString label) override;
    QCoro::Task<BrowserStatus> fillByField(QString field, QString value) override;
    QCoro::Task<BrowserResult<QByteArray>> screenshot() override;
    QString currentUrl() const override { return m_url; }
    QString currentTitle() const override { return m_title; }
    const MockBrowserBackend *demonstration() const override { return this; }

    // A text picture of the current page, for the screenshot tool.
    QString mockScreenshotDescription() const;
    // The canned page of exactly this address, or one made up for it.
    static Page resolve(const QString &url);
    // A 1x1 fully transparent RGBA PNG.
    static QByteArray blankPng();

private:
    bool noPage() const { return m_url == u"about:blank"; }
    Clock &m_clock;
    QString m_url = QStringLiteral("about:blank");
    QString m_title = QStringLiteral("New Tab");
};

// Ends one wait: a page load, a script's answer, the view's arrival. The
// first `finish` counts; later ones are ignored.
class BrowserWaiter : public QObject {
    Q_OBJECT
public:
    bool done() const { return m_done; }
    bool timedOut() const { return m_timedOut; }
    void finish(bool timedOut = false) {
        if (m_done) return;
        m_done = true;
        m_timedOut = timedOut;
        Q_EMIT finished();
    }
    // Completes once finished (at once when it already is).
    QCoro::Task<> wait();
Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    bool m_timedOut = false;
};

// The web view went away under a call (its native side is gone).
class BrowserViewGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The web view as the backend and the overlay reach it. `runScript` and
// `screenshot` throw `BrowserViewGone` when the view is destroyed while they
// wait, and std::runtime_error for other failures.
class BrowserController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    virtual void load(const QUrl &url) = 0;
    virtual QString title() const = 0;
    // The script's result; an invalid QVariant when it returned nothing.
    virtual QCoro::Task<QVariant> runScript(QString script) = 0;
    // PNG bytes; empty when the view has nothing on screen to take.
    virtual QCoro::Task<QByteArray> screenshot() = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
};

// The backend over the overlay's web view. Where no overlay hosts a view (no
// window to show a browser in), every operation is answered by its own
// demonstration backend. With a host, a view that is missing, gone or whose
// page process stopped gives an error result instead: the demonstration never
// stands in for the real page. One per container (one per process in the app).
class RealBrowserBackend final : public QObject, public BrowserBackend {
    Q_OBJECT
public:
    // How long `navigate` waits for the page to report that its load stopped.
    static constexpr std::chrono::milliseconds kLoadTimeout{20000};
    // Longest page text `readText` gives, in UTF-16 code units.
    static constexpr int kMaxTextLength = 10000;

    explicit RealBrowserBackend(Clock &clock, QObject *parent = nullptr);
    ~RealBrowserBackend() override;

    QCoro::Task<BrowserStatus> navigate(QString url) override;
    QCoro::Task<BrowserResult<QString>> readText() override;
    QCoro::Task<BrowserResult<QString>> clickByLabel(QString label) override;
    QCoro::Task<BrowserStatus> fillByField(QString field, QString value) override;
    QCoro::Task<BrowserResult<QByteArray>> screenshot() override;
    QString currentUrl() const override;
    QString currentTitle() const override;

    // Called by the overlay that hosts the web view.
    void attachController(BrowserController *controller);
    void detachController();
    // A load ended: `failure` says why it did not complete (failed, stopped),
    // and is empty for a load that succeeded.
    void notifyLoadStopped(const QString &url, const QString &title, const QString &failure = {});
    bool attached() const { return !m_controller.isNull(); }
    bool isAttachedTo(const BrowserController *controller) const {
        return controller && m_controller.data() == controller;
    }

    // Whether an agent may open this address: http and https pages and
    // "about:blank" only (no local files, no browser-internal pages).
    static bool agentMayOpen(const QUrl &url);
    // The scripts run in the page; texts are embedded as JavaScript string
    // literals (`jsString`), never spliced in raw.
    static QString readScript();
    static QString clickScript(const QString &label);
    static QString fillScript(const QString &field, const QString &value);
    // `text` as a double-quoted JavaScript string literal that stays one
    // literal whatever it holds (quotes, backslashes, line breaks, U+2028,
    // "</script>").
    static QString jsString(const QString &text);

Q_SIGNALS:
    // An agent wants the web view while none is attached; the overlay
    // creates it (it is made lazily, so a start that never browses pays
    // nothing for it).
    void viewWanted();

private:
    // Whether the attached controller went away under us; marks stale if so.
    // The attached view, or null (falling back to the demonstration);
    // a view that went away is marked stale here.
    BrowserController *usable(const char *operation);
    void markStale();
    QCoro::Task<> waitForView();
    void staleFallback(const char *operation, const QString &failure);
    // The error for a call the view could not answer, or none when the
    // demonstration answers instead (no view host).
    std::optional<QString> viewGone(const char *operation, const QString &failure);
    std::optional<QString> noView() const;

    struct PendingLoad {
        BrowserWaiter waiter;
        QString failure;
    };

    Clock &m_clock;
    QPointer<BrowserController> m_controller;
    bool m_hasController = false;
    QString m_url = QStringLiteral("about:blank");
    QString m_title = QStringLiteral("New Tab");
    std::shared_ptr<PendingLoad> m_pending;
    MockBrowserBackend m_mock;
    bool m_viewHostPresent = false;
    std::shared_ptr<BrowserWaiter> m_viewArrived;

public:
    // The overlay is in the window and creates the view when asked.
    void setViewHostPresent(bool present) { m_viewHostPresent = present; }
};

// Stands for the signed-in user's browsing (pages, history, cookies). Per
// user, so a user switch drops it: the overlay's view host follows it and
// starts the next user on a fresh browser.
struct BrowserUserSession {};
extern const Provider<BrowserUserSession> browserUserSessionProvider;

// The app's one real browser backend.
extern const Provider<RealBrowserBackend> realBrowserBackendProvider;
// The browser the tools drive: the real backend (a null entry means no
// browser in this context).
extern const Provider<BrowserBackend> browserBackendProvider;

} // namespace corvanell
