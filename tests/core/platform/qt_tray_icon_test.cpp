/*
 * Plays the panel's side of the tray on the session bus and drives a real QtTrayIcon through it.
 * The icon's registration lands in a watcher that lives on a second thread, and the test takes the
 * item's bus name from there. With that name it reads properties, sends clicks and walks the menu
 * over D-Bus, then checks what happened to a real window. The application answers on the test's
 * own thread, so waiting for a reply has to keep that thread's events running.
 */
#include "core/platform/qt_tray_icon.h"
#include "core/platform/qt_window_control.h"
#include "core/platform/system_tray_service.h"
#include "support/async.h"
#include "support/log_capture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMutex>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>
#include <private/qgenericunixthemes_p.h>

namespace qt_tray_icon_test {

using namespace corvanell;

namespace {

// The desktop side of the tray: a StatusNotifierWatcher with a host, as a
// panel offers it. It runs on its own bus connection and thread, like the
// separate process it stands in for.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const {
        // The list is appended to on the watcher's thread and read from the test's, so both sides
        // lock, and the caller gets a copy made under the lock.
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) {
        QMutexLocker lock(&m_mutex);
        m_items.append(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

struct Desktop {
    QThread thread;
    Watcher watcher;
    // The name "tray-host" gives the panel a connection of its own, apart from the one the
    // application uses.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host"));

    Desktop() {
        // The watcher changes thread before it is registered, so bus calls to it run there and get
        // an answer even while the test thread is busy.
        watcher.moveToThread(&thread);
        thread.start();
        bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        // The name is claimed last: whoever sees it on the bus finds the object already exported
        // and its thread running.
        bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~Desktop() {
        // Undone in reverse, name first. The thread must have finished before the members go,
        // because a QThread may not be destroyed while it runs.
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
    }

    // Calls the application without blocking its thread, which must answer.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args = {}) {
        auto message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = bus.asyncCall(message);
        EXPECT_TRUE(test::spinUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QVariant property(const QString &service, const QString &name) {
        const auto reply = call(service, QStringLiteral("/StatusNotifierItem"),
                                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        // "Get" wraps its result in a D-Bus variant, which is unwrapped here; an error reply has
        // already become an invalid QVariant above.
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
};

struct MenuEntry {
    int id = 0;
    QString label, type;
};

// Flattens the menu tree. A node is a structure of id, properties and an array of children, each
// child being a variant around another such node, so the function calls itself per child. Siblings
// keep their order, and a submenu's entries come before the entry that holds them.
void readLayout(const QDBusArgument &arg, QList<MenuEntry> &out) {
    int id = 0;
    QVariantMap properties;
    arg.beginStructure();
    arg >> id >> properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        readLayout(qvariant_cast<QDBusArgument>(child.variant()), out);
    }
    arg.endArray();
    arg.endStructure();
    // Id 0 is the invisible root, so a root with four plain children yields four entries. A
    // property the node lacks becomes an empty string.
    if (id != 0) {
        out.append({id, properties.value(QStringLiteral("label")).toString(),
                    properties.value(QStringLiteral("type")).toString()});
    }
}

struct Shown {
    QWindow window;
    Shown() {
        window.resize(320, 240);
        window.show();
    }
};

} // namespace

// The icon registers with the desktop's watcher over D-Bus, shows its picture
// and tool tip, and its clicks and menu entries drive the window.
TEST(QtTrayIconTest, RegistersWithTheDesktopAndAnswersItsClicksAndMenu) {
    Desktop desktop;
    test::LogCapture logs;
    Shown shown;
    QtWindowControl window;
    window.attachWindow(&shown.window);
    // The tests run offscreen, whose theme has no tray; a Linux desktop's theme has.
    QGenericUnixTheme theme;
    // The theme is declared before the tray that gets its address, so it is destroyed after it.
    QtTrayIcon tray(&theme);
    SystemTrayService service(window, tray);
    test::await(service.initialize());
    ASSERT_TRUE(service.trayReady()) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(logs.lines(), QStringList{QStringLiteral("[INFO] [Tray] System tray ready")});

    // The registration travels over the bus to another thread, so it is waited for; the list must
    // not be empty when its first element is taken.
    ASSERT_TRUE(test::spinUntil([&] { return !desktop.watcher.items().isEmpty(); }));
    const QString item = desktop.watcher.items().constFirst();
    EXPECT_TRUE(desktop.bus.interface()->isServiceRegistered(item).value());

    // The tool tip's title and the picture at every size the icon file has.
    const auto toolTip = qvariant_cast<QDBusArgument>(desktop.property(item, QStringLiteral("ToolTip")));
    QString iconName, title, text;
    int pictures = 0;
    // A QDBusArgument can only be read front to back, so the array of pictures has to be walked to
    // reach the title behind it.
    toolTip.beginStructure();
    toolTip >> iconName;
    toolTip.beginArray();
    while (!toolTip.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        toolTip.beginStructure();
        toolTip >> w >> h >> bytes;
        toolTip.endStructure();
        ++pictures;
    }
    toolTip.endArray();
    toolTip >> title >> text;
    toolTip.endStructure();
    EXPECT_EQ(title, QStringLiteral("Corvanell AI"));
    const auto pixmaps = qvariant_cast<QDBusArgument>(desktop.property(item, QStringLiteral("IconPixmap")));
    int sizes = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> w >> h >> bytes;
        pixmaps.endStructure();
        // Four bytes per pixel: a 16 by 16 picture must carry 1024 bytes.
        EXPECT_EQ(bytes.size(), w * h * 4);
        ++sizes;
    }
    pixmaps.endArray();
    EXPECT_GT(sizes, 0);

    // A left click on the icon toggles the window.
    const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
    desktop.call(item, QStringLiteral("/StatusNotifierItem"), sni, QStringLiteral("Activate"), {0, 0});
    // The reply does not prove that the window has changed, so its state is awaited. The second
    // click is sent only once the first has taken effect, as a toggle depends on the current
    // state.
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));
    desktop.call(item, QStringLiteral("/StatusNotifierItem"), sni, QStringLiteral("Activate"), {0, 0});
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.isVisible(); }));

    // The menu as the panel reads it, and its entries clicked through D-Bus.
    const QString menuPath = qvariant_cast<QDBusObjectPath>(desktop.property(item, QStringLiteral("Menu"))).path();
    ASSERT_FALSE(menuPath.isEmpty());
    const QString dbusMenu = QStringLiteral("com.canonical.dbusmenu");
    // Parent 0, depth -1 and an empty name list ask for the whole tree with all properties. The
    // reply holds a revision number first and the layout second, hence value(1) below.
    const auto layout = desktop.call(item, menuPath, dbusMenu, QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    QList<MenuEntry> entries;
    readLayout(qvariant_cast<QDBusArgument>(layout.arguments().value(1)), entries);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].label, QStringLiteral("Show Corvanell"));
    EXPECT_EQ(entries[1].label, QStringLiteral("Hide to tray"));
    EXPECT_EQ(entries[2].type, QStringLiteral("separator"));
    EXPECT_EQ(entries[3].label, QStringLiteral("Quit"));
    const auto click = [&](const MenuEntry &entry) {
        // The arguments are entry id, event name, data and timestamp. Their D-Bus types must match
        // the method's signature, so the data is wrapped as a variant and the timestamp is
        // unsigned.
        desktop.call(item, menuPath, dbusMenu, QStringLiteral("Event"),
                     {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    };
    click(entries[1]);
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));
    click(entries[0]);
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.isVisible(); }));

    // Closing the window hides it to the tray; "Quit" really closes it.
    EXPECT_FALSE(shown.window.close());
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));
    click(entries[0]);
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.isVisible(); }));
    click(entries[3]);
    // A hidden window keeps its platform window while a closed one loses it, so a null handle
    // tells "Quit" apart from another hide.
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.handle() == nullptr; }));

    // Disposing takes the icon off the bus.
    test::await(service.dispose());
    EXPECT_TRUE(test::spinUntil([&] { return !desktop.bus.interface()->isServiceRegistered(item).value(); }));
}

} // namespace qt_tray_icon_test

#include "qt_tray_icon_test.moc"
