#include "core/platform/desktop_color_scheme.h"

#include "core/utils/background.h"
#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <mutex>

namespace corvanell {

namespace {

const AppLogger desktopColorSchemeLog("ColorScheme");

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearance = "org.freedesktop.appearance";
constexpr auto kColorScheme = "color-scheme";
// A portal that answers at all answers in a few milliseconds.
constexpr std::chrono::milliseconds kReadLimit{400};

struct State {
    std::mutex mutex;
    QFuture<std::optional<ColorSchemePreference>> pending;
    // Set once known: by the read, or by a change the portal announced.
    std::optional<std::optional<ColorSchemePreference>> known;
};

State &state() {
    static State s;
    return s;
}

std::optional<ColorSchemePreference> readSessionPortal() {
    if (!QCoreApplication::instance()) return std::nullopt;
    const auto value = readPortalColorScheme(QDBusConnection::sessionBus(), kReadLimit);
    // Subscribing to the changes costs the bus a few calls: on a prefetch,
    // they are made on its thread too.
    DesktopColorScheme::instance();
    return value;
}

// The value inside however many variants wrap it ("Read" wraps it twice).
QVariant unwrapped(QVariant value) {
    for (int i = 0; i < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<ColorSchemePreference> preferenceOf(const QVariant &value) {
    bool ok = false;
    const uint number = unwrapped(value).toUInt(&ok);
    if (!ok) return std::nullopt;
    return colorSchemeFromPortalValue(number);
}

} // namespace

ColorSchemePreference colorSchemeFromPortalValue(uint value) {
    switch (value) {
    case 1: return ColorSchemePreference::dark;
    case 2: return ColorSchemePreference::light;
    default: return ColorSchemePreference::noPreference;
    }
}

std::optional<ColorSchemePreference> readPortalColorScheme(const QDBusConnection &bus,
                                                           std::chrono::milliseconds timeout) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    // A desktop without a portal must not have one started for a colour.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return preferenceOf(reply.arguments().constFirst());
}

void DesktopColorScheme::prefetch() {
    State &s = state();
    const std::lock_guard lock(s.mutex);
    if (s.pending.isValid() || s.known) return;
    s.pending = startInBackground(&readSessionPortal);
}

std::optional<ColorSchemePreference> DesktopColorScheme::current() {
    State &s = state();
    QFuture<std::optional<ColorSchemePreference>> pending;
    {
        const std::lock_guard lock(s.mutex);
        if (s.known) return *s.known;
        pending = s.pending;
    }
    std::optional<ColorSchemePreference> value;
    if (pending.isValid()) {
        // The read gives up after its own limit. No event loop runs here.
        pending.waitForFinished();
        if (pending.resultCount() > 0) value = pending.result();
    } else {
        value = readSessionPortal();
    }
    const std::lock_guard lock(s.mutex);
    if (!s.known) s.known = value;
    return *s.known;
}

DesktopColorScheme &DesktopColorScheme::instance() {
    static DesktopColorScheme *follower = new DesktopColorScheme();  // lives as long as the process
    return *follower;
}

DesktopColorScheme::DesktopColorScheme() {
    if (!QCoreApplication::instance()) return;
    // Made wherever first asked for (the prefetch's thread, say); its
    // signals are delivered on the application's thread.
    if (thread() != QCoreApplication::instance()->thread()) moveToThread(QCoreApplication::instance()->thread());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value) {
    if (group != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme)) return;
    const std::optional<ColorSchemePreference> preference = preferenceOf(value.variant());
    {
        State &s = state();
        const std::lock_guard lock(s.mutex);
        s.known = preference;
    }
    desktopColorSchemeLog.info(QStringLiteral("The desktop's colour scheme changed."));
    Q_EMIT changed();
}

void DesktopColorScheme::resetForTests() {
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.pending = {};
    s.known.reset();
}

} // namespace corvanell
