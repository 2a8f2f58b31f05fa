// Shows the root view on a real window system with the platform
// accessibility bridge on, for a checker that reads the controls through the
// accessibility bus (AT-SPI) from another process. Each line on standard
// input is a location to go to (for screens no button leads to). Runs until
// standard input ends or it is killed.
#include "app/app_container.h"
#include "core/di/container.h"
#include "core/navigation/router_provider.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <unistd.h>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanellPlugin)

int main(int argc, char *argv[]) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvanell-a11y-probe"));
    corvanell::Container container;
    corvanell::setAppContainer(&container);
    // Where the checker's presses lead, for its failure output.
    auto &router = container.read(corvanell::routerProvider);
    QObject::connect(&router, &corvanell::AppRouter::locationChanged, &router,
                     [&router] { qInfo("location: %s", qPrintable(router.location())); });
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/app/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &router, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString location = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (!location.isEmpty()) router.go(location);
        }
    });
    return QApplication::exec();
}
