#include "app/browser_view_host.h"
#include "app/first_frame_probe.h"
#include "app/startup.h"
#include "core/backend/secure_session_storage.h"
#include "core/platform/desktop_color_scheme.h"
#include "core/platform/single_instance.h"
#include "core/theme/app_fonts.h"
#include "core/utils/detach.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <exception>
#include <QtQml/qqmlextensionplugin.h>
#include <qcoro/qcorotask.h>

// Every QML module of the app: the app, the shared controls, each feature.
#include "corvanell_qml_plugins.h"

namespace {
// Start-up, run by the event loop: one that fails ends the loop with its
// exit code.
QCoro::Task<> startUp(int *code) {
    try {
        *code = co_await corvanell::runWithSentry();
    } catch (...) {  // what start-up did not catch ends the process, as it would in main
        std::terminate();
    }
    if (*code != 0) QCoreApplication::exit(*code);
}
} // namespace

int main(int argc, char *argv[]) {
    corvanell::markStartup("main");
    // Fontconfig reads its configuration meanwhile, for the brand faces'
    // check after the root view compiles.
    corvanell::loadFontConfigurationInBackground();
    // The shared browser's web engine shares the window's graphics context,
    // which has to be settled before the application object exists. The
    // engine itself (Qt WebEngine, with its libraries) loads only when the
    // browser's web view is first made.
    corvanell::BrowserViewHost::prepareApplication();
    QGuiApplication app(argc, argv);
    corvanell::markStartup("application");
    QGuiApplication::setApplicationName(QStringLiteral("Corvanell"));
    // The one supported locale: English (United States).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The root view compiles on the QML loader thread from here on, while
    // this process claims its place below.
    corvanell::processStartup().startCompiling();
    // One running instance per user: a second process hands its link (a
    // sign-up confirmation, say) to the first one and ends, its compilation
    // unused.
    corvanell::SingleInstance instance;
    if (!instance.claim(corvanell::SingleInstance::defaultServerName())) {
        corvanell::discardProcessStartup();
        return instance.forwardAndExit(QCoreApplication::arguments());
    }
    corvanell::processStartup().setSingleInstance(&instance);
    // A stored session is read from the keyring from here on (the module
    // loaded on the pool, the read on the keyring's thread), while the
    // stores open and the view compiles: measured, this saves tens of
    // milliseconds of a signed-in start.
    corvanell::processStartup().setEarlySessionRead(corvanell::SecureSessionStorage::startEarlyRead());
    // The desktop's light or dark choice is asked on a thread of its own too;
    // the first frame's theme follows it.
    corvanell::DesktopColorScheme::prefetch();
    // Start-up runs in the event loop, from its first turn (so that a failure
    // found at once can still end it); it completes once the root view is
    // shown, and the migrations it started go on.
    int startupCode = 0;
    QTimer::singleShot(0, &app, [&startupCode] { corvanell::detach(startUp(&startupCode), "Startup"); });
    const int code = QGuiApplication::exec();
    return startupCode != 0 ? startupCode : code;
}
