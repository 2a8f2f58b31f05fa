/*
 * Builds a tray icon on Qt's platform layer from a picture, a tool tip and a menu. Tool tip and
 * menu may be set first: they are stored until a successful setIcon installs the icon and applies
 * them. From then on m_installed is true and changes go straight to the platform object. The
 * release method clears that state, so a later setIcon installs a fresh icon.
 */
#include "core/platform/qt_tray_icon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRect>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformmenu.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformsystemtrayicon.h>
#include <qpa/qplatformtheme.h>
#include <stdexcept>

namespace corvanell {

namespace {
const QString kResourceRoot = QStringLiteral(":/qt/qml/Corvanell/");
const char kNoTray[] = "No system tray is available on this desktop";
} // namespace

std::unique_ptr<TrayIcon> makeQtTrayIcon() { return std::make_unique<QtTrayIcon>(); }

QtTrayIcon::Menu::Menu() = default;
QtTrayIcon::Menu::Menu(Menu &&) noexcept = default;
// The old menu is deleted before its old entries, which it may still refer to. A defaulted
// assignment would follow the order of declaration and free the entries first.
QtTrayIcon::Menu &QtTrayIcon::Menu::operator=(Menu &&other) noexcept {
    menu = std::move(other.menu);
    items = std::move(other.items);
    return *this;
}
QtTrayIcon::Menu::~Menu() { menu.reset(); }

QtTrayIcon::QtTrayIcon(QObject *parent) : QtTrayIcon(QGuiApplicationPrivate::platformTheme(), parent) {}

QtTrayIcon::QtTrayIcon(QPlatformTheme *theme, QObject *parent) : TrayIcon(parent), m_theme(theme) {}

QtTrayIcon::~QtTrayIcon() { release(); }

QString QtTrayIcon::locateAsset(const QString &path) {
    const QStringList candidates{
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + path,
        kResourceRoot + path,
    };
    for (const auto &candidate : candidates) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return {};
}

// Creates the platform icon on demand and keeps it when a tray is there, so that setIcon and
// setContextMenu work on the same object. Without a theme the answer is false.
bool QtTrayIcon::isAvailable() {
    if (!m_icon && m_theme) m_icon.reset(m_theme->createPlatformSystemTrayIcon());
    if (m_icon && m_icon->isSystemTrayAvailable()) return true;
    m_icon.reset();
    return false;
}

// All checks come before m_image changes, so a failed call leaves the earlier picture stored.
QCoro::Task<> QtTrayIcon::setIcon(QString path) {
    const QString file = locateAsset(path);
    if (file.isEmpty()) {
        throw std::runtime_error(("Icon file not found: " + path).toStdString());
    }
    if (!isAvailable()) throw std::runtime_error(kNoTray);
    const QIcon image(file);
    // A QIcon made from a file name can be non-null though nothing could be decoded; the lack of
    // sizes shows it.
    if (image.isNull() || image.availableSizes().isEmpty()) {
        throw std::runtime_error(("Icon file cannot be read: " + path).toStdString());
    }
    m_image = image;
    if (m_installed) {
        m_icon->updateIcon(m_image);
    } else {
        install();
    }
    co_return;
}

// Shows the icon: the same order of calls as the platform expects of a tray
// icon being shown (register, then menu, picture and tool tip).
void QtTrayIcon::install() {
    m_icon->init();
    m_installed = true;
    connect(m_icon.get(), &QPlatformSystemTrayIcon::activated, this,
            [this](QPlatformSystemTrayIcon::ActivationReason reason) {
                // The platform reports completed clicks; a left click counts as the press.
                if (reason == QPlatformSystemTrayIcon::Trigger) Q_EMIT mouseEvent(TrayMouseEvent::leftPressed);
                if (reason == QPlatformSystemTrayIcon::Context) Q_EMIT mouseEvent(TrayMouseEvent::rightPressed);
            });
    // Platforms that leave the menu to the application ask for it here.
    connect(m_icon.get(), &QPlatformSystemTrayIcon::contextMenuRequested, this, [this](QPoint at, const auto *) {
        if (m_menu.menu) m_menu.menu->showPopup(nullptr, QRect(at, QSize(1, 1)), nullptr);
    });
    // Applies what was set before the icon was shown. A tool tip never set is null and skipped; an
    // empty, non-null one is passed on.
    if (m_menu.menu) m_icon->updateMenu(m_menu.menu.get());
    m_icon->updateIcon(m_image);
    if (!m_toolTip.isNull()) m_icon->updateToolTip(m_toolTip);
}

QCoro::Task<> QtTrayIcon::setToolTip(QString text) {
    m_toolTip = text;
    if (m_installed) m_icon->updateToolTip(text);
    co_return;
}

// The new menu is built in a local, so an exception halfway leaves the current one in use. The
// theme supplies the menu when there is no icon yet or the icon offers none.
QCoro::Task<> QtTrayIcon::setContextMenu(QList<TrayMenuItem> items) {
    Menu next;
    if (m_icon) next.menu.reset(m_icon->createMenu());
    if (!next.menu && m_theme) next.menu.reset(m_theme->createPlatformMenu());
    if (!next.menu) throw std::runtime_error("The desktop's tray offers no menu");
    for (const auto &item : items) {
        std::unique_ptr<QPlatformMenuItem> entry(next.menu->createMenuItem());
        if (!entry) throw std::runtime_error("The desktop's tray offers no menu entries");
        // Tags count from 1, separators included: four items get 1 to 4.
        entry->setTag(quintptr(next.items.size() + 1));
        entry->setEnabled(true);
        entry->setVisible(true);
        if (item.separator) {
            entry->setIsSeparator(true);
        } else {
            entry->setText(item.label);
            const QString key = item.key;
            connect(entry.get(), &QPlatformMenuItem::activated, this, [this, key] { Q_EMIT menuItemClicked(key); });
        }
        next.menu->insertMenuItem(entry.get(), nullptr);
        next.items.push_back(std::move(entry));
    }
    next.menu->setEnabled(true);
    next.menu->setVisible(true);
    // The icon lets go of the old menu before it is deleted.
    if (m_installed) m_icon->updateMenu(next.menu.get());
    m_menu = std::move(next);
    co_return;
}

// The icon goes before the menu it may point to, and cleanup runs only after init. Picture and
// tool tip stay stored but the menu does not, so an icon shown again needs a new setContextMenu
// call.
void QtTrayIcon::release() {
    if (m_icon && m_installed) m_icon->cleanup();
    m_installed = false;
    m_icon.reset();
    m_menu = Menu();
}

QCoro::Task<> QtTrayIcon::destroy() {
    release();
    co_return;
}

} // namespace corvanell
