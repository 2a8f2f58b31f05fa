#pragma once

#include "core/di/container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One entry of the tray's context menu; a separator has no key.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;

    static TrayMenuItem entry(QString key, QString label) { return {std::move(key), std::move(label), false}; }
    static TrayMenuItem separatorLine() { return {{}, {}, true}; }
};

enum class TrayMouseEvent { leftPressed, leftReleased, rightPressed, rightReleased };

// The system tray icon as the tray service needs it. Operations throw a
// std::runtime_error with a readable text when the platform refuses them.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // Whether the desktop shows tray icons at all. Asked first: without a
    // tray nothing else is called, and no call has to fail to tell it.
    virtual bool isAvailable() { return true; }
    // `path` is an application asset path such as "assets/tray_icon.ico".
    virtual QCoro::Task<> setIcon(QString path) = 0;
    virtual QCoro::Task<> setToolTip(QString text) = 0;
    virtual QCoro::Task<> setContextMenu(QList<corvanell::TrayMenuItem> items) = 0;
    virtual QCoro::Task<> destroy() = 0;

Q_SIGNALS:
    void mouseEvent(corvanell::TrayMouseEvent event);
    void menuItemClicked(const QString &key);
};

// The tray icon over QSystemTrayIcon.
std::unique_ptr<TrayIcon> makeQtTrayIcon();

inline const Provider<TrayIcon> trayIconProvider{"trayIcon", [](Ref &) { return makeQtTrayIcon(); }};

} // namespace corvanell
