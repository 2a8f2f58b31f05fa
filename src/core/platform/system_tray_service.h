#pragma once

#include "core/di/container.h"
#include "core/platform/tray_icon.h"
#include "core/platform/window_control.h"
#include "core/utils/detach.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Makes the window behave like a tray application: closing hides it to the
// tray icon (or minimises it when there is no tray), the icon toggles the
// window and its menu offers show, hide and quit. Nothing here throws.
class SystemTrayService : public QObject {
    Q_OBJECT
public:
    static inline const QString kIconAsset = QStringLiteral("assets/tray_icon.ico");
    static inline const QString kToolTip = QStringLiteral("Corvanell AI");
    static QList<TrayMenuItem> menuItems();

    SystemTrayService(WindowControl &window, TrayIcon &tray, QObject *parent = nullptr);
    ~SystemTrayService() override;

    QCoro::Task<> initialize();
    QCoro::Task<> onWindowClose();
    void onTrayMenuItemClick(const QString &key);
    void onTrayMouseEvent(TrayMouseEvent event);
    QCoro::Task<> toggleWindow();
    QCoro::Task<> dispose();

    bool windowReady() const { return m_windowReady; }
    bool trayReady() const { return m_trayReady; }

private:
    QCoro::Task<> quit();

    WindowControl &m_window;
    TrayIcon &m_tray;
    QMetaObject::Connection m_windowConnection;
    QList<QMetaObject::Connection> m_trayConnections;
    bool m_windowReady = false;
    bool m_trayReady = false;
};

inline const Provider<SystemTrayService> systemTrayServiceProvider{"systemTrayService", [](Ref &ref) {
    auto service = std::make_unique<SystemTrayService>(ref.read(windowControlProvider), ref.read(trayIconProvider));
    QPointer<SystemTrayService> guard(service.get());
    ref.onDispose([guard] {
        // Runs to its end at once: nothing it awaits waits for the loop.
        if (guard) detach(guard->dispose(), "Tray");
    });
    return service;
}};

} // namespace corvanell
