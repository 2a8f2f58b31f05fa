#include "app/browser_view_host.h"
#include "app/first_frame_probe.h"
#include "app/startup.h"
#include "core/backend/secure_session_storage.h"
#include "core/platform/desktop_color_scheme.h"
#include "core/platform/single_instance.h"
#include "core/theme/app_fonts.h"

#include <QGuiApplication>
#include <QLocale>
#include <QThreadPool>
#include <thread>
#include <QtQml/qqmlextensionplugin.h>
#include <qcoro/qcorotask.h>

Q_IMPORT_QML_PLUGIN(CorvanellPlugin)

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
    // The raster engine splits large fills of the first frame across the
    // thread pool; its threads are started here, from a thread of their own
    // (joined as main returns), not by that frame.
    const std::jthread poolThreads([pool = QThreadPool::globalInstance()] {
        for (int i = 1; i < pool->maxThreadCount(); ++i) pool->start([] {});
    });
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
    // A stored session is read from the keyring from here on, on threads of
    // its own, while the stores open and the view compiles.
    corvanell::SecureSessionStorage::prefetch();
    // The desktop's light or dark choice is asked on a thread of its own too;
    // the first frame's theme follows it.
    corvanell::DesktopColorScheme::prefetch();
    // Start-up completes once the root view is shown; the migrations it
    // started go on in the event loop below.
    const int code = QCoro::waitFor(corvanell::runWithSentry());
    if (code != 0) return code;
    return QGuiApplication::exec();
}
