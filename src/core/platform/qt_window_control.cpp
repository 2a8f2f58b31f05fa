#include "core/platform/qt_window_control.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

namespace corvanell {

std::unique_ptr<WindowControl> makeQtWindowControl() { return std::make_unique<QtWindowControl>(); }

QtWindowControl::QtWindowControl(QObject *parent) : WindowControl(parent) {}

QtWindowControl::~QtWindowControl() {
    if (m_window) m_window->removeEventFilter(this);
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

void QtWindowControl::attachWindow(QWindow *window) {
    if (m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
}

bool QtWindowControl::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return WindowControl::eventFilter(watched, event);
}

} // namespace corvanell
