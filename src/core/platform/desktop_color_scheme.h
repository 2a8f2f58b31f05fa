#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QDBusConnection;

namespace corvanell {

// The desktop's own light or dark choice, where the desktop states one: the
// XDG desktop portal's setting "color-scheme" of "org.freedesktop.appearance"
// (GNOME, KDE, and the other desktops with a portal). Qt 6.4 reads only the
// palette, which does not follow GNOME's dark style.
enum class ColorSchemePreference { noPreference, dark, light };

// The portal's answer on `bus`; none when no portal runs (it is never started
// for this), it has no such setting, or it does not answer within `timeout`.
// Blocks the calling thread.
std::optional<ColorSchemePreference> readPortalColorScheme(const QDBusConnection &bus,
                                                           std::chrono::milliseconds timeout);
// The preference a portal value stands for (1 dark, 2 light, anything else none).
ColorSchemePreference colorSchemeFromPortalValue(uint value);

// The session's portal preference for the whole process: read once on a thread
// of its own (`prefetch`, right after the application object), then kept
// current by the portal's change signal once someone follows it.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // Starts the read; a second call does nothing.
    static void prefetch();
    // The preference: waits for the prefetched read (or reads now when none
    // was started), at most the read's own time limit.
    static std::optional<ColorSchemePreference> current();
    // The process's one follower of the portal's changes (made on first use,
    // on the application's thread).
    static DesktopColorScheme &instance();

    // Reads again on this thread; for the test bus.
    static void resetForTests();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    DesktopColorScheme();
};

} // namespace corvanell
