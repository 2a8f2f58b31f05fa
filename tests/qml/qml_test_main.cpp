// Qt Quick Test runner for the QML module "Corvanell". Screenshots written
// by the tests land in $CORVANELL_BINARY_DIR/screenshots.
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(CorvanellPlugin)

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const QString dir = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) +
                            QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), dir);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(corvanell_qml, Setup)

#include "qml_test_main.moc"
