#include "core/platform/app_modules.h"
#include "core/storage/secure_storage_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace secure_storage_test {

using namespace corvanell;

namespace {
// The keys the system writes, one of each form.
const QStringList kKeys = {
    "llm.anthropic_api_key",        "oauth.google.access_token", "oauth.google.refresh_token",
    "oauth.google.expiry",          "imap.acc-1.password",       "mcp.srv-1.token",
};
} // namespace

TEST(SecureStorageTest, WriteReadOverwriteDeleteAndDeleteAllOnTheRealKeyring) {
    SecureStorageService store;
    test::LogCapture logs;
    test::await(store.deleteAll());

    EXPECT_EQ(test::await(store.read("llm.never_written_api_key")), std::nullopt);

    for (const auto &key : kKeys) test::await(store.write(key, "secret for " + key));
    for (const auto &key : kKeys) EXPECT_EQ(test::await(store.read(key)), "secret for " + key) << key.toStdString();

    test::await(store.write("llm.anthropic_api_key", "sk-second ✓ \n with newline"));
    EXPECT_EQ(test::await(store.read("llm.anthropic_api_key")), QString("sk-second ✓ \n with newline"));

    test::await(store.remove("imap.acc-1.password"));
    EXPECT_EQ(test::await(store.read("imap.acc-1.password")), std::nullopt);
    test::await(store.remove("imap.acc-1.password"));  // missing: no failure

    // The session's refresh token is kept out of the wipe.
    test::await(store.write("session.refresh_token", "rt-1", SecureListing::Unlisted));
    // A listed key written again unlisted leaves the wipe list too.
    test::await(store.write("mcp.srv-1.token", "kept", SecureListing::Unlisted));

    test::await(store.deleteAll());
    for (const auto &key : kKeys) {
        if (key == "mcp.srv-1.token") continue;
        EXPECT_EQ(test::await(store.read(key)), std::nullopt) << key.toStdString();
    }
    EXPECT_EQ(test::await(store.read("session.refresh_token")), QString("rt-1"));
    EXPECT_EQ(test::await(store.read("mcp.srv-1.token")), QString("kept"));

    // A second service instance (a new process) sees the same index.
    SecureStorageService other;
    test::await(other.write("llm.openai_api_key", "sk-o"));
    test::await(store.deleteAll());
    EXPECT_EQ(test::await(other.read("llm.openai_api_key")), std::nullopt);

    test::await(store.remove("session.refresh_token"));
    test::await(store.remove("mcp.srv-1.token"));
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join("\n").toStdString();
}

TEST(SecureStorageTest, ConcurrentWritesAllReachTheWipeList) {
    SecureStorageService store;
    test::await(store.deleteAll());
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 8; ++i) tasks.push_back(store.write(QString("llm.p%1_api_key").arg(i), "v"));
    for (auto &t : tasks) test::await(std::move(t));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(test::await(store.read(QString("llm.p%1_api_key").arg(i))), QString("v"));
    test::await(store.deleteAll());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(test::await(store.read(QString("llm.p%1_api_key").arg(i))), std::nullopt);
}

// Writes and removals run in the order they were asked for, however many
// wait: a removal asked before a write (a server added without a token, then
// given one) never deletes what the write stored.
TEST(SecureStorageTest, QueuedWritesAndRemovalsKeepTheirOrder) {
    SecureStorageService store;
    test::await(store.deleteAll());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 4; ++i) tasks.push_back(store.write(QString("mcp.other%1.token").arg(i), "x"));
        tasks.push_back(store.remove("mcp.ops.token"));
        tasks.push_back(store.write("mcp.ops.token", QString("new-tok-%1").arg(round)));
        for (auto &t : tasks) test::await(std::move(t));
        EXPECT_EQ(test::await(store.read("mcp.ops.token")), QString("new-tok-%1").arg(round));
    }
    // A write asked the moment the index is given back, before the removal
    // that waited for it has resumed.
    auto first = store.write("mcp.other.token", "x");
    auto removal = store.remove("mcp.ops.token");
    test::await(std::move(first));
    auto write = store.write("mcp.ops.token", "latest");
    test::await(std::move(removal));
    test::await(std::move(write));
    EXPECT_EQ(test::await(store.read("mcp.ops.token")), QString("latest"));
    test::await(store.deleteAll());
}

// Runs inside a child process whose D-Bus session address leads nowhere.
TEST(SecureStorageTest, NoKeyringChild) {
    if (qEnvironmentVariable("CORVANELL_SECURE_CHILD") != "1") GTEST_SKIP() << "runs as a child process only";
    SecureStorageService store;
    test::LogCapture logs;
    const QStringList operations = {"read", "write", "delete", "deleteAll"};
    const QStringList expected = {"[ERROR] [SecureStorage] Failed to read key: llm.anthropic_api_key",
                                  "[ERROR] [SecureStorage] Failed to write key: llm.anthropic_api_key",
                                  "[ERROR] [SecureStorage] Failed to delete key: llm.anthropic_api_key",
                                  "[ERROR] [SecureStorage] Failed to delete all"};
    for (int i = 0; i < operations.size(); ++i) {
        logs.clear();
        try {
            if (i == 0) test::await(store.read("llm.anthropic_api_key"));
            if (i == 1) test::await(store.write("llm.anthropic_api_key", "sk"));
            if (i == 2) test::await(store.remove("llm.anthropic_api_key"));
            if (i == 3) test::await(store.deleteAll());
            ADD_FAILURE() << operations[i].toStdString() << " did not fail";
        } catch (const SecureStorageError &e) {
            EXPECT_EQ(e.kind(), SecureStorageError::Kind::Unavailable) << e.what();
            EXPECT_NE(QString(e.what()).indexOf("Secret Service"), -1) << e.what();
        }
        EXPECT_EQ(logs.lines(), QStringList{expected[i]});
        ASSERT_EQ(logs.entries().size(), 1u);
        EXPECT_FALSE(logs.entries()[0].error.isEmpty());
    }
}

TEST(SecureStorageTest, WithoutAKeyringEveryOperationLogsOnceAndRethrows) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANELL_SECURE_CHILD", "1");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanell-no-bus");
    env.remove("GNOME_KEYRING_CONTROL");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecureStorageTest.NoKeyringChild", "--gtest_brief=0"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// An installation that lost its keyring module fails like a missing keyring:
// every operation logs its line and rethrows `Unavailable`, saying why.
TEST(SecureStorageTest, WithoutItsModuleEveryOperationFailsAsUnavailable) {
    const test::TempHome home;  // the failed deleteAll leaves its wipe pending here
    QTemporaryDir empty;
    const ScopedAppModuleDirs broken({empty.path()});
    SecureStorageService store;
    test::LogCapture logs;
    const QString missing = "module corvanell_keyring.so not found (looked in " + empty.path() + ")";
    const struct {
        std::function<QCoro::Task<>()> run;
        QString line;
    } cases[] = {
        {[&]() -> QCoro::Task<> { co_await store.read("llm.anthropic_api_key"); },
         "[ERROR] [SecureStorage] Failed to read key: llm.anthropic_api_key"},
        {[&] { return store.write("llm.anthropic_api_key", "sk"); },
         "[ERROR] [SecureStorage] Failed to write key: llm.anthropic_api_key"},
        {[&] { return store.remove("llm.anthropic_api_key"); },
         "[ERROR] [SecureStorage] Failed to delete key: llm.anthropic_api_key"},
        {[&] { return store.deleteAll(); }, "[ERROR] [SecureStorage] Failed to delete all"},
    };
    for (const auto &c : cases) {
        logs.clear();
        try {
            test::await(c.run());
            ADD_FAILURE() << c.line.toStdString() << ": no failure";
        } catch (const SecureStorageError &e) {
            EXPECT_EQ(e.kind(), SecureStorageError::Kind::Unavailable);
            EXPECT_EQ(QString(e.what()), "No secure credential store is available: the keyring module could not be "
                                         "loaded (" + missing + ")");
        }
        EXPECT_EQ(logs.lines(), (QStringList{"[ERROR] [AppModules] " + missing, c.line}));
    }
}

// A deleteAll that cannot reach the keyring stays pending on the device: the
// next read (here by the service of a later start) or listed write finishes
// it first, and fails while it cannot. The unlisted session survives it.
TEST(SecureStorageTest, AWipeThatCannotRunIsFinishedBeforeTheNextReadOrListedWrite) {
    const struct {
        const char *name;
        std::function<QCoro::Task<>(SecureStorageService &)> next;
    } cases[] = {
        {"read", [](SecureStorageService &s) -> QCoro::Task<> { co_await s.read("oauth.google.refresh_token"); }},
        {"listed write", [](SecureStorageService &s) { return s.write("llm.openai_api_key", "sk-bob"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempHome home;
        SecureStorageService store;
        test::await(store.deleteAll());
        test::await(store.write("llm.anthropic_api_key", "sk-alice"));
        test::await(store.write("oauth.google.refresh_token", "rt-alice"));
        test::await(store.write("session.refresh_token", "rt-1", SecureListing::Unlisted));
        {
            QTemporaryDir empty;
            const ScopedAppModuleDirs broken({empty.path()});
            EXPECT_THROW(test::await(store.deleteAll()), SecureStorageError);
            EXPECT_TRUE(SecureStorageService::wipePending());
            EXPECT_THROW(test::await(c.next(store)), SecureStorageError);
        }
        EXPECT_TRUE(SecureStorageService::wipePending());

        SecureStorageService later;
        test::await(c.next(later));
        EXPECT_FALSE(SecureStorageService::wipePending());
        EXPECT_EQ(test::await(later.read("llm.anthropic_api_key")), std::nullopt);
        EXPECT_EQ(test::await(later.read("oauth.google.refresh_token")), std::nullopt);
        EXPECT_EQ(test::await(later.read("session.refresh_token")), QString("rt-1"));
        // What the write stored is listed, and goes with the next wipe.
        const bool wrote = QString(c.name) == "listed write";
        EXPECT_EQ(test::await(later.read("llm.openai_api_key")), wrote ? std::optional<QString>("sk-bob") : std::nullopt);
        test::await(later.deleteAll());
        EXPECT_EQ(test::await(later.read("llm.openai_api_key")), std::nullopt);
        test::await(later.remove("session.refresh_token"));
    }
}

// A read started ahead (the stored session, at start-up) answers the first
// read of its key given it, with what the key held when it started; a read of
// another key leaves it, and a later read asks the keyring again.
TEST(SecureStorageTest, AReadStartedAheadAnswersOnceThenTheKeyringIsAskedAgain) {
    SecureStorageService store;
    test::LogCapture logs;
    test::await(store.write("llm.anthropic_api_key", "sk-first"));

    const auto early = std::make_shared<EarlySecureRead>("llm.anthropic_api_key");
    EXPECT_EQ(test::await(store.read("llm.never_written_api_key", early)), std::nullopt);
    // The early read reaches the keyring before the write below.
    QThreadPool::globalInstance()->waitForDone();
    test::await(store.write("llm.anthropic_api_key", "sk-second"));
    EXPECT_EQ(test::await(store.read("llm.anthropic_api_key", early)), QString("sk-first"));
    EXPECT_EQ(test::await(store.read("llm.anthropic_api_key", early)), QString("sk-second"));

    const auto missing = std::make_shared<EarlySecureRead>("llm.never_written_api_key");
    EXPECT_EQ(test::await(store.read("llm.never_written_api_key", missing)), std::nullopt);

    test::await(store.deleteAll());
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join("\n").toStdString();
}

// Without the module, a read started ahead fails the read that takes it, as
// the read itself would have.
TEST(SecureStorageTest, AReadStartedAheadWithoutTheModuleFailsAsUnavailable) {
    QTemporaryDir empty;
    const ScopedAppModuleDirs broken({empty.path()});
    SecureStorageService store;
    test::LogCapture logs;
    const auto early = std::make_shared<EarlySecureRead>("llm.anthropic_api_key");
    try {
        test::await(store.read("llm.anthropic_api_key", early));
        ADD_FAILURE() << "no failure";
    } catch (const SecureStorageError &e) {
        EXPECT_EQ(e.kind(), SecureStorageError::Kind::Unavailable);
        EXPECT_TRUE(QString(e.what()).contains("the keyring module could not be loaded")) << e.what();
    }
    EXPECT_TRUE(logs.lines().contains("[ERROR] [SecureStorage] Failed to read key: llm.anthropic_api_key"))
        << logs.lines().join("\n").toStdString();
}

} // namespace secure_storage_test
