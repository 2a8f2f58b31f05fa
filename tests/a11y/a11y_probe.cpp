// Shows the root view on a real window system with the platform
// accessibility bridge on, for a checker that reads the controls through the
// accessibility bus (AT-SPI) from another process. Runs until killed.
#include "app/app_container.h"
#include "core/di/container.h"
#include "core/navigation/router_provider.h"

#include <QApplication>
#include <QQmlApplicationEngine>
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
    return QApplication::exec();
}
