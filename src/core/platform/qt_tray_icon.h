#pragma once

#include "core/platform/tray_icon.h"

#include <QIcon>
#include <memory>
#include <vector>

QT_FORWARD_DECLARE_CLASS(QPlatformMenu)
QT_FORWARD_DECLARE_CLASS(QPlatformMenuItem)
QT_FORWARD_DECLARE_CLASS(QPlatformSystemTrayIcon)
QT_FORWARD_DECLARE_CLASS(QPlatformTheme)

namespace corvanell {

// The tray icon over the platform's own tray (on Linux the StatusNotifierItem
// and DBusMenu protocols), with no Qt Widgets. Asset paths are looked up next
// to the executable first, then in the application's resources.
class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    // Uses the running application's platform theme.
    explicit QtTrayIcon(QObject *parent = nullptr);
    // Uses `theme` (which must outlive this icon) for the tray and its menu.
    explicit QtTrayIcon(QPlatformTheme *theme, QObject *parent = nullptr);
    ~QtTrayIcon() override;

    bool isAvailable() override;
    QCoro::Task<> setIcon(QString path) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> setContextMenu(QList<corvanell::TrayMenuItem> items) override;
    QCoro::Task<> destroy() override;

    // Where an asset path is found, or empty when it is nowhere.
    static QString locateAsset(const QString &path);

private:
    // A platform menu with the entries it holds; the menu goes before its entries.
    struct Menu {
        std::vector<std::unique_ptr<QPlatformMenuItem>> items;
        std::unique_ptr<QPlatformMenu> menu;
        Menu();
        Menu(Menu &&) noexcept;
        Menu &operator=(Menu &&) noexcept;
        ~Menu();
    };

    void install();
    void release();

    QPlatformTheme *m_theme;
    std::unique_ptr<QPlatformSystemTrayIcon> m_icon;
    bool m_installed = false;
    QIcon m_image;
    QString m_toolTip;
    Menu m_menu;
};

} // namespace corvanell
