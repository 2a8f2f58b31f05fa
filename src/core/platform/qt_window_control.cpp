#include "core/platform/qt_window_control.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

namespace corvanell {

std::unique_ptr<WindowControl> makeQtWindowControl() { return std::make_unique<QtWindowControl>(); }

// The filter sits on the application, not the window: it must also see the
// application being asked to quit.
QtWindowControl::QtWindowControl(QObject *parent) : WindowControl(parent) {
    if (auto *app = QCoreApplication::instance()) app->installEventFilter(this);
}

QtWindowControl::~QtWindowControl() {
    if (auto *app = QCoreApplication::instance()) app->removeEventFilter(this);
}

QCoro::Task<> QtWindowControl::ensureInitialized() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        throw std::runtime_error("window control needs a GUI application");
    }
    co_return;
}

QCoro::Task<> QtWindowControl::setPreventClose(bool prevent) {
    m_preventClose = prevent;
    co_return;
}

QCoro::Task<bool> QtWindowControl::isPreventClose() { co_return m_preventClose; }

QCoro::Task<> QtWindowControl::show() {
    if (m_window) {
        if (m_window->windowStates() & Qt::WindowMinimized) {
            m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
        }
        m_window->show();
    }
    co_return;
}

QCoro::Task<> QtWindowControl::hide() {
    if (m_window) m_window->hide();
    co_return;
}

QCoro::Task<> QtWindowControl::focus() {
    if (m_window) {
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> QtWindowControl::minimize() {
    if (m_window) m_window->showMinimized();
    co_return;
}

QCoro::Task<bool> QtWindowControl::isVisible() { co_return m_window && m_window->isVisible(); }

QCoro::Task<> QtWindowControl::close() {
    if (!m_window) co_return;
    const bool wasVisible = m_window->isVisible();
    const bool closed = m_window->close();
    // A hidden window that closes does not count as the last window closing,
    // so end the application here when it should end with its last window.
    if (closed && !wasVisible && QGuiApplication::quitOnLastWindowClosed()) {
        QCoreApplication::quit();
    }
}

void QtWindowControl::attachWindow(QWindow *window) { m_window = window; }

bool QtWindowControl::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        // The application is asked to end (quit(), the desktop session
        // ending): it first closes every window, and those closes go through.
        m_applicationQuitting = true;
        QTimer::singleShot(0, this, [this] { m_applicationQuitting = false; });
        return false;
    }
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose && !m_applicationQuitting) {
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return WindowControl::eventFilter(watched, event);
}

} // namespace corvanell
