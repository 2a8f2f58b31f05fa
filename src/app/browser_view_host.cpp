#include "app/browser_view_host.h"

#include "core/config/app_config.h"
#include "core/di/engine_container.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>

namespace corvanell {

BrowserViewHost::BrowserViewHost(QObject *parent) : BrowserController(parent) {}

BrowserViewHost::~BrowserViewHost() {
    viewDestroyed();
    if (m_backend) m_backend->setViewHostPresent(false);
}

QString BrowserViewHost::startPage() {
    const QString configured = AppConfig::setting("BROWSER_START_PAGE").trimmed();
    return configured.isEmpty() ? QStringLiteral("https://duckduckgo.com") : configured;
}

void BrowserViewHost::prepareApplication() {
    // What the engine's own initialisation does when it is linked into the
    // program: the engine, loaded later with the web view's QML import, then
    // finds both settled and shares the application's global context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

void BrowserViewHost::componentComplete() {
    QQmlEngine *engine = qmlEngine(this);
    if (!engine) return;
    RealBrowserBackend &backend = engineContainer(engine).read(realBrowserBackendProvider);
    m_backend = &backend;
    backend.setViewHostPresent(true);
    connect(&backend, &RealBrowserBackend::viewWanted, this, [this] {
        if (m_viewWanted) return;
        m_viewWanted = true;
        Q_EMIT viewWantedChanged();
    });
    m_container = &engineContainer(engine);
    connect(m_container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider != &browserUserSessionProvider) return;
        followUserSession();
        // The next user's agents ask for a view of their own.
        if (std::exchange(m_viewWanted, false)) Q_EMIT viewWantedChanged();
        Q_EMIT userSwitched();
    });
    followUserSession();
}

void BrowserViewHost::followUserSession() {
    // Read, not held: the container drops it at the next user switch, and
    // says so through `invalidated`.
    if (m_container && !m_container->isDisposed()) m_container->read(browserUserSessionProvider);
}

void BrowserViewHost::viewCreated() {
    m_crashed = false;
    if (m_backend) m_backend->attachController(this);
}

void BrowserViewHost::viewDestroyed() {
    failAll();
    if (m_backend && m_backend->isAttachedTo(this)) m_backend->detachController();
}

void BrowserViewHost::load(const QUrl &url) {
    // Also after the page's renderer died: a new load starts a new one.
    Q_EMIT loadRequested(url);
}

void BrowserViewHost::loadStopped(const QString &url, const QString &title, const QString &failure) {
    // A page loaded again after its renderer died: the backend may drive
    // the view again.
    if (std::exchange(m_crashed, false) && m_backend && !m_backend->attached()) m_backend->attachController(this);
    m_title = title;
    if (m_backend) m_backend->notifyLoadStopped(url, title, failure);
}

std::shared_ptr<BrowserViewHost::Pending> BrowserViewHost::begin(int &id) {
    if (m_crashed) throw BrowserViewGone("the page's renderer has stopped");
    id = m_nextId++;
    auto pending = std::make_shared<Pending>();
    pending->waiter = std::make_shared<BrowserWaiter>();
    m_pending.insert(id, pending);
    return pending;
}

QCoro::Task<QVariant> BrowserViewHost::runScript(QString script) {
    int id = 0;
    const auto pending = begin(id);
    const QPointer<BrowserViewHost> self(this);
    Q_EMIT scriptRequested(id, script);
    co_await pending->waiter->wait();
    if (!self || pending->waiter->timedOut()) throw BrowserViewGone("the web view went away");
    co_return pending->result;
}

QCoro::Task<QByteArray> BrowserViewHost::screenshot() {
    int id = 0;
    const auto pending = begin(id);
    const QPointer<BrowserViewHost> self(this);
    Q_EMIT screenshotRequested(id);
    co_await pending->waiter->wait();
    if (!self || pending->waiter->timedOut()) throw BrowserViewGone("the web view went away");
    const QImage image = pending->result.value<QImage>();
    if (image.isNull()) co_return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    co_return png;
}

void BrowserViewHost::scriptFinished(int id, const QVariant &result) {
    const auto pending = m_pending.take(id);
    if (!pending) return;
    pending->result = result;
    pending->waiter->finish();
}

void BrowserViewHost::screenshotFinished(int id, const QVariant &image) {
    const auto pending = m_pending.take(id);
    if (!pending) return;
    if (image.canConvert<QImage>()) pending->result = image;
    pending->waiter->finish();
}

void BrowserViewHost::viewCrashed() {
    m_crashed = true;
    failAll();
}

void BrowserViewHost::failAll() {
    // A finish marked as timed out tells the waiting call the view is gone.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &p : pending) p->waiter->finish(true);
}

} // namespace corvanell
