#include "core/platform/qt_tray_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <stdexcept>

namespace corvanell {

namespace {
const QString kResourceRoot = QStringLiteral(":/qt/qml/Corvanell/");
}

std::unique_ptr<TrayIcon> makeQtTrayIcon() { return std::make_unique<QtTrayIcon>(); }

QtTrayIcon::QtTrayIcon(QObject *parent) : TrayIcon(parent) {}

QtTrayIcon::~QtTrayIcon() = default;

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

QSystemTrayIcon &QtTrayIcon::icon() {
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The platform reports completed clicks; a left click counts as the press.
            if (reason == QSystemTrayIcon::Trigger) Q_EMIT mouseEvent(TrayMouseEvent::leftPressed);
            if (reason == QSystemTrayIcon::Context) Q_EMIT mouseEvent(TrayMouseEvent::rightPressed);
        });
    }
    return *m_icon;
}

QCoro::Task<> QtTrayIcon::setIcon(QString path) {
    const QString file = locateAsset(path);
    if (file.isEmpty()) {
        throw std::runtime_error(("Icon file not found: " + path).toStdString());
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        throw std::runtime_error("No system tray is available on this desktop");
    }
    const QIcon image(file);
    if (image.isNull() || image.availableSizes().isEmpty()) {
        throw std::runtime_error(("Icon file cannot be read: " + path).toStdString());
    }
    icon().setIcon(image);
    icon().show();
    co_return;
}

QCoro::Task<> QtTrayIcon::setToolTip(QString text) {
    icon().setToolTip(text);
    co_return;
}

QCoro::Task<> QtTrayIcon::setContextMenu(QList<TrayMenuItem> items) {
    auto menu = std::make_unique<QMenu>();
    for (const auto &item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
    icon().setContextMenu(menu.get());
    m_menu = std::move(menu);
    co_return;
}

QCoro::Task<> QtTrayIcon::destroy() {
    if (m_icon) {
        m_icon->hide();
        m_icon->setContextMenu(nullptr);
    }
    m_icon.reset();
    m_menu.reset();
    co_return;
}

} // namespace corvanell
