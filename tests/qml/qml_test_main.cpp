// Qt Quick Test runner for the QML module "Corvanell". Screenshots written
// by the tests land in $CORVANELL_BINARY_DIR/screenshots.
//
// The runner also starts the project's local backend and points the session
// client at it, so screens that sign up and sign in talk to a real server.
// Tests reach it through the `backend` context property.
#include "app/app_container.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_config.h"
#include "core/platform/deep_link_source.h"
#include "core/utils/clock.h"
#include "support/async.h"
#include "support/local_backend.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(CorvanellPlugin)

using namespace corvanell;

// What QML tests may ask of the backend and the session.
class BackendHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    bool available() const { return m_available; }
    void setAvailable(bool on) { m_available = on; }

    // The newest e-mailed link of `type` ("signup", "recovery"), or "".
    Q_INVOKABLE QString waitForLink(const QString &type) const {
        return m_backend ? m_backend->waitForLink(type).toString() : QString();
    }
    // Hands a link to the app as if the system had opened it.
    Q_INVOKABLE void openLink(const QString &link) {
        appContainer().read(deepLinkSourceProvider).deliver(QUrl(link));
    }
    // Creates an account (not yet confirmed, so nobody is signed in).
    Q_INVOKABLE bool signUp(const QString &email, const QString &password) {
        return test::await(appContainer().read(supabaseAuthProvider).signUp(email, password)).ok;
    }
    Q_INVOKABLE bool signedIn() const { return appContainer().read(supabaseAuthProvider).isAuthenticated(); }
    Q_INVOKABLE void signOut() { test::await(appContainer().read(supabaseAuthProvider).signOut()); }

    test::LocalBackend *m_backend = nullptr;

private:
    bool m_available = false;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() {
        if (m_backend.start({QStringLiteral("--password-iterations"), QStringLiteral("1000")})) {
            static SystemClock clock;
            const bool ok = test::await(SupabaseConfig::initialize(
                m_backend.url(), m_backend.anonKey(), std::make_unique<SecureSessionStorage>(), clock));
            m_helper.setAvailable(ok);
            m_helper.m_backend = &m_backend;
        } else {
            qWarning("local backend not started: %s", qPrintable(m_backend.errorText()));
        }
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const QString dir = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) +
                            QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), dir);
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), &m_helper);
    }
    void cleanupTestCase() { m_backend.stop(); }

private:
    test::LocalBackend m_backend;
    BackendHelper m_helper;
};

QUICK_TEST_MAIN_WITH_SETUP(corvanell_qml, Setup)

#include "qml_test_main.moc"
