#include "core/platform/desktop_color_scheme.h"
#include "support/async.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <future>
#include <gtest/gtest.h>

namespace desktop_color_scheme_test {

using namespace corvanell;

namespace {

// The desktop portal's settings interface, answering "color-scheme" with
// what the test sets (wrapped twice, as the portal's "Read" does).
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key) {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }
};

// A bus of the test's own: the session bus is shared with every other test
// process, whose themes a portal there would change.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1", "--nopidfile"});
        if (!m_daemon.waitForStarted(10000)) return;
        test::spinUntil([&] { return m_daemon.canReadLine(); }, 10000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

std::optional<ColorSchemePreference> readOn(const QDBusConnection &bus) {
    // Read from a thread of its own, as the start-up prefetch does; this one
    // keeps serving the portal meanwhile.
    auto read = std::async(std::launch::async, [bus] { return readPortalColorScheme(bus, std::chrono::seconds(5)); });
    test::spinUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return read.get();
}

} // namespace

TEST(DesktopColorScheme, PortalValues) {
    EXPECT_EQ(colorSchemeFromPortalValue(0), ColorSchemePreference::noPreference);
    EXPECT_EQ(colorSchemeFromPortalValue(1), ColorSchemePreference::dark);
    EXPECT_EQ(colorSchemeFromPortalValue(2), ColorSchemePreference::light);
    EXPECT_EQ(colorSchemeFromPortalValue(7), ColorSchemePreference::noPreference);
}

TEST(DesktopColorScheme, ReadsThePortalWhereOneRunsAndNothingElsewhere) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reader"));
    ASSERT_TRUE(reader.isConnected());

    // No portal: none, at once (nothing is started for it).
    EXPECT_EQ(readOn(reader), std::nullopt);

    QDBusConnection desktop = QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop"));
    FakePortal portal;
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    const struct {
        QVariant value;
        std::optional<ColorSchemePreference> expected;
    } cases[] = {
        {QVariant::fromValue(uint(1)), ColorSchemePreference::dark},
        {QVariant::fromValue(uint(2)), ColorSchemePreference::light},
        {QVariant::fromValue(uint(0)), ColorSchemePreference::noPreference},
        {QVariant(QStringLiteral("dark")), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        portal.value = c.value;
        EXPECT_EQ(readOn(reader), c.expected);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
}

} // namespace desktop_color_scheme_test

#include "desktop_color_scheme_test.moc"
