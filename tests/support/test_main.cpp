// Shared main of the GoogleTest executables: a QGuiApplication (offscreen
// unless told otherwise) so that coroutines, sockets, timers and windows work.
#include "app/browser_view_host.h"
#include "support/test_process.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {
void setDefault(const char *name, const QByteArray &value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}
} // namespace

int main(int argc, char **argv) {
    // The test environment, so a test program run by hand (or one ctest
    // entry per case) behaves as under ctest; the environment still wins.
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("QT_QUICK_BACKEND", "software");
    setDefault("QT_LOGGING_RULES", "qt.qpa.*=false");
    setDefault("CORVANELL_SOURCE_DIR", CORVANELL_TEST_SOURCE_DIR);
    setDefault("CORVANELL_BINARY_DIR", CORVANELL_TEST_BINARY_DIR);
    // The shared browser's engine: no sandbox (tests may run as root), no
    // GPU, and a start page off the network.
    setDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    setDefault("BROWSER_START_PAGE", "about:blank");
    // A keyring service and a home of this program's own: suites run as
    // programs side by side.
    corvanell::test::TestProcess process;
    // As the app does: the engine itself loads with the first web view.
    corvanell::BrowserViewHost::prepareApplication();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Corvanell"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
