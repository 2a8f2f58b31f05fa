/*
 * Keeps the app running when its window is closed: a close request hides the window, and tray
 * clicks or menu picks bring it back or quit. Initialisation first takes over closing, then builds
 * the icon; either half can fail while the other still works, and m_windowReady and m_trayReady
 * record what dispose has to undo. Coroutines hold a QPointer to the service because it may be
 * deleted while they are suspended.
 */
#include "core/platform/system_tray_service.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger systemTrayServiceLog("Tray");

QString firstLine(const QString &text) {
    const auto end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end);
}

void logNoTrayIcon(const QString &reason) {
    systemTrayServiceLog.warning(QStringLiteral("Tray icon not available (") + reason +
                                 QStringLiteral("). Hide-on-close still works. Drop assets/tray_icon.ico to enable the tray."));
}
} // namespace

// The keys must match those compared in onTrayMenuItemClick; an entry with an unknown key does
// nothing when picked.
QList<TrayMenuItem> SystemTrayService::menuItems() {
    return {
        TrayMenuItem::entry(QStringLiteral("show"), QStringLiteral("Show Corvanell")),
        TrayMenuItem::entry(QStringLiteral("hide"), QStringLiteral("Hide to tray")),
        TrayMenuItem::separatorLine(),
        TrayMenuItem::entry(QStringLiteral("quit"), QStringLiteral("Quit")),
    };
}

SystemTrayService::SystemTrayService(WindowControl &window, TrayIcon &tray, QObject *parent)
    : QObject(parent), m_window(window), m_tray(tray) {}

SystemTrayService::~SystemTrayService() {
    disconnect(m_windowConnection);
    for (const auto &c : m_trayConnections) disconnect(c);
}

QCoro::Task<> SystemTrayService::initialize() {
    QPointer<SystemTrayService> self(this);
    try {
        co_await m_window.ensureInitialized();
        co_await m_window.setPreventClose(true);
        if (!self) co_return;
        m_windowConnection = connect(&m_window, &WindowControl::closeRequested, this,
                                     [this] { detach(onWindowClose(), "Tray"); });
        m_windowReady = true;
    } catch (...) {  // the window still works without close interception
        if (!self) co_return;
        systemTrayServiceLog.error(QStringLiteral("Window control initialisation failed"), currentExceptionText());
    }

    // Most desktops without a tray are known before any icon is made.
    if (!m_tray.isAvailable()) {
        // Close interception stays on here. As m_trayReady remains false, closing the window
        // minimises it.
        logNoTrayIcon(QStringLiteral("No system tray is available on this desktop"));
        co_return;
    }
    try {
        co_await m_tray.setIcon(kIconAsset);
        co_await m_tray.setToolTip(kToolTip);
        co_await m_tray.setContextMenu(menuItems());
        if (!self) co_return;
        // Clicks are connected only once picture, tool tip and menu are all in place. If one of
        // them throws, m_trayReady stays false.
        m_trayConnections = {
            connect(&m_tray, &TrayIcon::mouseEvent, this, &SystemTrayService::onTrayMouseEvent),
            connect(&m_tray, &TrayIcon::menuItemClicked, this, &SystemTrayService::onTrayMenuItemClick),
        };
        m_trayReady = true;
        systemTrayServiceLog.info(QStringLiteral("System tray ready"));
    } catch (...) {  // the app runs without a tray icon
        if (!self) co_return;
        logNoTrayIcon(firstLine(currentExceptionText()));
    }
}

// Runs after the close was already refused. Interception is asked about again, since quit may have
// switched it off in the meantime. Without a tray icon there would be nothing to click to bring a
// hidden window back, so it is minimised instead.
QCoro::Task<> SystemTrayService::onWindowClose() {
    QPointer<SystemTrayService> self(this);
    const bool intercepting = co_await m_window.isPreventClose();
    if (!self || !intercepting) co_return;
    if (m_trayReady) {
        co_await m_window.hide();
    } else {
        co_await m_window.minimize();
    }
}

void SystemTrayService::onTrayMouseEvent(TrayMouseEvent event) {
    // Right presses are ignored here; the menu reports its picks through menuItemClicked.
    if (event == TrayMouseEvent::leftPressed) detach(toggleWindow(), "Tray");
}

QCoro::Task<> SystemTrayService::toggleWindow() {
    QPointer<SystemTrayService> self(this);
    const bool visible = co_await m_window.isVisible();
    if (!self) co_return;
    if (visible) {
        co_await m_window.hide();
    } else {
        co_await m_window.show();
        // The service may have gone while show was suspended, and m_window is reached through it.
        if (!self) co_return;
        co_await m_window.focus();
    }
}

void SystemTrayService::onTrayMenuItemClick(const QString &key) {
    if (key == QLatin1String("show")) {
        // Show is started before focus, because a hidden window cannot take the focus.
        detach(m_window.show(), "Tray");
        detach(m_window.focus(), "Tray");
    } else if (key == QLatin1String("hide")) {
        detach(m_window.hide(), "Tray");
    } else if (key == QLatin1String("quit")) {
        detach(quit(), "Tray");
    }
}

// Interception has to be off before the close; otherwise the close would be refused and
// onWindowClose would hide the window instead of ending the app.
QCoro::Task<> SystemTrayService::quit() {
    QPointer<SystemTrayService> self(this);
    co_await m_window.setPreventClose(false);
    if (!self) co_return;
    co_await m_window.close();
}

QCoro::Task<> SystemTrayService::dispose() {
    QPointer<SystemTrayService> self(this);
    if (m_trayReady) {
        try {
            // Clicks are cut off before the icon is torn down, so none starts a window action
            // during the wait. A failed teardown still clears m_trayReady, and a later call skips
            // this part.
            for (const auto &c : m_trayConnections) disconnect(c);
            m_trayConnections.clear();
            co_await m_tray.destroy();
        } catch (...) {  // the tray is going away either way
            systemTrayServiceLog.warning(QStringLiteral("Tray icon teardown failed: ") + currentExceptionText());
        }
        if (!self) co_return;
        m_trayReady = false;
    }
    if (m_windowReady) {
        disconnect(m_windowConnection);
        m_windowReady = false;
    }
}

} // namespace corvanell
