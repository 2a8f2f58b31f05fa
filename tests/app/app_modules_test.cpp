// The built executable, started as a user starts it: which libraries a start
// maps, where the app's modules are found, and a broken installation.
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/clock.h"
#include "support/async.h"
#include "support/local_backend.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace app_modules_test {

namespace {

// Libraries that only the keyring, PDF pages, office files or the shared
// browser's web view need.
const QStringList kKeyringLibraries = {"libqt6keychain", "libsecret-1", "libgio-2.0", "libgobject-2.0",
                                       "libgmodule-2.0", "libffi", "libmount", "libblkid", "libselinux",
                                       "libnettle", "libgmp"};
// What only qtkeychain needs, beyond the keyring module's direct Secret Service client.
const QStringList kQtkeychainLibraries = {"corvanell_qtkeychain.so", "libqt6keychain", "libsecret-1", "libgio-2.0"};
const QStringList kAttachmentLibraries = {"libQt6Pdf", "libopenjp2", "libquazip1-qt6", "libbz2",
                                          "libQt6Core5Compat"};
const QStringList kBrowserLibraries = {"libQt6WebEngineCore", "libQt6WebEngineQuick", "libQt6WebChannel",
                                       "libQt6Positioning"};
const QStringList kModules = {"corvanell_keyring.so", "corvanell_qtkeychain.so", "corvanell_pdf.so", "corvanell_office.so",
                              "corvanell_speech.so", "corvanell_imap.so"};

// A folder for a copy of the app outside the build tree, where the app does
// not look for the build's modules.
bool outsideBuildTree(const QTemporaryDir &dir) {
    const QString build = QFileInfo(QStringLiteral(CORVANELL_TEST_BUILD_ROOT)).canonicalFilePath();
    const QString path = QFileInfo(dir.path()).canonicalFilePath();
    return dir.isValid() && !(path + "/").startsWith(build + "/");
}

// One start of the app in a home of its own, kept running until the end of
// the test (or until stop()).
class AppRun {
public:
    enum class Marker { None, SignedOut, SessionStored };

    // `runtimeFolder`: where the single-instance socket lives (the test
    // environment's own when empty).
    // `backendUrl`: the hosted backend the app talks to (none answers by default).
    AppRun(const QString &program, Marker marker, const QStringList &arguments = {}, const QString &runtimeFolder = {},
           const QString &backendUrl = {}, const QString &anonKey = {}) {
        const QString data = m_home.filePath("data");
        QDir().mkpath(data + "/Corvanell");
        QDir().mkpath(m_home.filePath("tmp"));
        if (marker != Marker::None) {
            QFile file(data + "/Corvanell/session-stored");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(marker == Marker::SessionStored ? "1\n" : "0\n");
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", m_home.path());
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        env.insert("TMPDIR", m_home.filePath("tmp"));
        // By default nothing answers there: a stored session's refresh fails
        // in the background.
        env.insert("SUPABASE_URL", backendUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:9") : backendUrl);
        env.insert("SUPABASE_ANON_KEY", anonKey.isEmpty() ? QStringLiteral("anon") : anonKey);
        env.insert("CORVANELL_FIRST_FRAME", "1");
        env.remove("CRASH_REPORT_URL");
        if (!runtimeFolder.isEmpty()) env.insert("XDG_RUNTIME_DIR", runtimeFolder);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
    }
    ~AppRun() { stop(); }

    // Waits for the first frame; false when the app ended or showed none.
    bool waitForFirstFrame() {
        QDeadlineTimer deadline(60'000);
        while (!m_out.contains("first-frame\n")) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) return false;
            m_out += m_process.readAllStandardOutput();
        }
        return true;
    }

    // The files mapped into the running app.
    QStringList mappedFiles() const {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_process.processId()));
        if (!maps.open(QIODevice::ReadOnly)) return {};
        QStringList files;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash < 0) continue;
            const QString file = QString::fromUtf8(line.mid(slash));
            if (!files.contains(file)) files.append(file);
        }
        return files;
    }

    bool running() const { return m_process.state() == QProcess::Running; }

    // Waits for the process to end on its own; its exit code, or -1.
    int waitForExit() {
        if (!m_process.waitForFinished(60'000) || m_process.exitStatus() != QProcess::NormalExit) return -1;
        return m_process.exitCode();
    }

    QString stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10'000)) {
                m_process.kill();
                m_process.waitForFinished(10'000);
            }
        }
        m_err += m_process.readAllStandardError();
        return QString::fromUtf8(m_err);
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// The mapped files whose names start with one of `names`.
QStringList matching(const QStringList &files, const QStringList &names) {
    QStringList found;
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        for (const QString &wanted : names)
            if (name.startsWith(wanted + ".") || name == wanted) found.append(file);
    }
    return found;
}

// A copy of the executable in `folder`: a hard link where the file system
// allows one (the program then runs from there, unlike through a symbolic link).
bool placeExecutable(const QString &folder) {
    QDir().mkpath(folder);
    const QString target = folder + "/corvanell";
    if (::link(CORVANELL_APP_EXE, target.toLocal8Bit().constData()) == 0) return true;
    return QFile::copy(QStringLiteral(CORVANELL_APP_EXE), target);
}

} // namespace

TEST(AppModulesTest, ASignedOutStartMapsNoModuleNorControlStyleAndASessionStartOnlyTheKeyring) {
    {
        AppRun app(QStringLiteral(CORVANELL_APP_EXE), AppRun::Marker::SignedOut);
        ASSERT_TRUE(app.waitForFirstFrame()) << app.stop().toStdString();
        const QStringList files = app.mappedFiles();
        ASSERT_FALSE(files.isEmpty());
        const QStringList unwanted =
            matching(files, kKeyringLibraries + kAttachmentLibraries + kBrowserLibraries + kModules);
        EXPECT_TRUE(unwanted.isEmpty()) << unwanted.join("\n").toStdString();
        // The welcome screen and its chrome are drawn without a control style:
        // loading one costs the first frame some 10 ms and 3 MB.
        const QStringList styles = files.filter(QStringLiteral("/QtQuick/Controls/"));
        EXPECT_TRUE(styles.isEmpty()) << styles.join("\n").toStdString();
    }
    {
        // A stored session is read from the keyring before the window shows,
        // directly from the Secret Service: qtkeychain and what it pulls in
        // are not loaded for it. (The app keeps its secrets under this test
        // process's service name, which it inherits.)
        corvanell::SecureStorageService store;
        corvanell::test::await(store.write(
            corvanell::SecureSessionStorage::kKey,
            R"({"refresh_token":"rt-1","expires_at":4102444800000,"user":{"id":"u-1","email":"a@example.com"}})"));
        AppRun app(QStringLiteral(CORVANELL_APP_EXE), AppRun::Marker::SessionStored);
        ASSERT_TRUE(app.waitForFirstFrame()) << app.stop().toStdString();
        const QStringList files = app.mappedFiles();
        app.stop();
        corvanell::test::await(store.remove(corvanell::SecureSessionStorage::kKey));
        const QString buildModule = QFileInfo(QStringLiteral(CORVANELL_APP_EXE)).absolutePath() + "/corvanell_keyring.so";
        EXPECT_TRUE(files.contains(buildModule)) << files.join("\n").toStdString();
        const QStringList unwanted =
            matching(files, kAttachmentLibraries + kBrowserLibraries + kQtkeychainLibraries +
                                QStringList{"corvanell_pdf.so", "corvanell_office.so"});
        EXPECT_TRUE(unwanted.isEmpty()) << unwanted.join("\n").toStdString();
    }
}

// A signed-in start whose session the backend refreshes stores the new one
// directly in the Secret Service too: qtkeychain and what it pulls in stay
// unloaded, and the stored session is the refreshed one.
TEST(AppModulesTest, ARefreshedSessionIsStoredWithoutQtkeychain) {
    corvanell::test::LocalBackend backend;
    ASSERT_TRUE(backend.start()) << backend.errorText().toStdString();
    QTemporaryDir data;
    corvanell::SystemClock clock;
    {
        corvanell::SupabaseClient client(backend.url(), backend.anonKey(),
                                         std::make_shared<corvanell::SecureSessionStorage>(data.path()), clock);
        corvanell::test::await(client.initialize());
        const QString email = QStringLiteral("modules@example.com"), password = QStringLiteral("modules-secret-1");
        corvanell::test::await(client.signUp(email, password, QStringLiteral("corvanell://auth-callback")));
        corvanell::test::await(client.signInWithPassword(email, password));
    }
    corvanell::SecureStorageService store;
    const auto storedRefreshToken = [&store] {
        const auto session = corvanell::test::await(store.read(corvanell::SecureSessionStorage::kKey));
        return QJsonDocument::fromJson(session.value_or(QString()).toUtf8()).object().value("refresh_token").toString();
    };
    const QString before = storedRefreshToken();
    ASSERT_FALSE(before.isEmpty());

    AppRun app(QStringLiteral(CORVANELL_APP_EXE), AppRun::Marker::SessionStored, {}, {}, backend.url(), backend.anonKey());
    ASSERT_TRUE(app.waitForFirstFrame()) << app.stop().toStdString();
    QString after;
    EXPECT_TRUE(corvanell::test::spinUntil([&] { return (after = storedRefreshToken()) != before; }, 20'000))
        << app.stop().toStdString();
    const QStringList files = app.mappedFiles();
    app.stop();
    corvanell::test::await(store.remove(corvanell::SecureSessionStorage::kKey));
    EXPECT_FALSE(after.isEmpty());
    const QStringList unwanted = matching(files, kQtkeychainLibraries);
    EXPECT_TRUE(unwanted.isEmpty()) << unwanted.join("\n").toStdString();
}

TEST(AppModulesTest, AnInstalledAppFindsItsModulesInTheLibraryFolder) {
    // <prefix>/bin/corvanell and <prefix>/<libdir>/corvanell/*.so, outside the build tree.
    QTemporaryDir prefix;
    ASSERT_TRUE(outsideBuildTree(prefix)) << prefix.path().toStdString();
    ASSERT_TRUE(placeExecutable(prefix.filePath("bin")));
    const QString moduleDir =
        QDir::cleanPath(prefix.filePath("bin") + "/" + QStringLiteral(CORVANELL_MODULE_DIR_FROM_BIN));
    QDir().mkpath(moduleDir);
    const QString buildDir = QFileInfo(QStringLiteral(CORVANELL_APP_EXE)).absolutePath();
    for (const QString &module : kModules)
        ASSERT_TRUE(QFile::copy(buildDir + "/" + module, moduleDir + "/" + module)) << module.toStdString();

    AppRun app(prefix.filePath("bin/corvanell"), AppRun::Marker::SessionStored);
    ASSERT_TRUE(app.waitForFirstFrame()) << app.stop().toStdString();
    EXPECT_TRUE(app.mappedFiles().contains(moduleDir + "/corvanell_keyring.so"))
        << app.mappedFiles().join("\n").toStdString();
}

TEST(AppModulesTest, WithoutItsKeyringModuleTheAppStartsSignedOutAndSaysWhy) {
    // The executable alone, outside the build tree: an installation that lost its modules.
    QTemporaryDir prefix;
    ASSERT_TRUE(outsideBuildTree(prefix)) << prefix.path().toStdString();
    ASSERT_TRUE(placeExecutable(prefix.filePath("bin")));
    AppRun app(prefix.filePath("bin/corvanell"), AppRun::Marker::None);
    ASSERT_TRUE(app.waitForFirstFrame()) << app.stop().toStdString();
    EXPECT_TRUE(app.running());
    const QString err = app.stop();
    EXPECT_TRUE(err.contains(QRegularExpression(R"(\[ERROR\] \[AppModules\] module corvanell_keyring\.so not found \(looked in [^\n]*/bin)")))
        << err.toStdString();
    // The keyring's own failure path: logged by the store, and the start goes on signed out.
    EXPECT_TRUE(err.contains("[ERROR] [SecureStorage] Failed to read key: supabase.session.v1")) << err.toStdString();
    EXPECT_TRUE(err.contains("keyring module could not be loaded")) << err.toStdString();
}

TEST(AppModulesTest, ASecondStartHandsItsLinkToTheFirstAndEndsCleanly) {
    // The second process starts compiling its view before it learns that
    // another instance runs; it ends at once all the same, with nothing
    // left to tear down once Qt is gone.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    AppRun first(QStringLiteral(CORVANELL_APP_EXE), AppRun::Marker::SignedOut, {}, runtime.path());
    ASSERT_TRUE(first.waitForFirstFrame()) << first.stop().toStdString();

    AppRun second(QStringLiteral(CORVANELL_APP_EXE), AppRun::Marker::SignedOut,
                  {QStringLiteral("corvanell://auth-callback?token_hash=abc&type=signup")}, runtime.path());
    EXPECT_EQ(second.waitForExit(), 0);
    const QString secondErrors = second.stop();
    EXPECT_FALSE(secondErrors.contains("QApplication object first")) << secondErrors.toStdString();

    const QString firstErrors = first.stop();
    EXPECT_TRUE(firstErrors.contains("Received deep link: corvanell://auth-callback")) << firstErrors.toStdString();
}

} // namespace app_modules_test
