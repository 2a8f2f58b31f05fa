#pragma once

#include "core/platform/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>

namespace corvanell {

// The tray icon over QSystemTrayIcon. Asset paths are looked up next to the
// executable first, then in the application's resources.
class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject *parent = nullptr);
    ~QtTrayIcon() override;

    QCoro::Task<> setIcon(QString path) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> setContextMenu(QList<corvanell::TrayMenuItem> items) override;
    QCoro::Task<> destroy() override;

    // Where an asset path is found, or empty when it is nowhere.
    static QString locateAsset(const QString &path);

private:
    QSystemTrayIcon &icon();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace corvanell
