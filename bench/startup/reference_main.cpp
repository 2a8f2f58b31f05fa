// The reference of the start-up benchmark: a bare Qt Quick Controls window of
// the app's size, built and started the way the app is, reporting its first
// frame the same way.
#include "app/first_frame_probe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/CorvanellReference/ReferenceWindow.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    corvanell::reportFirstFrame(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));
    return QGuiApplication::exec();
}
