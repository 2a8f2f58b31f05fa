#include "core/storage/local_storage_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

namespace local_storage_test {

using namespace corvanell;

using LocalStorageTest = test::TempHomeTest;

TEST_F(LocalStorageTest, ValuesPersistAcrossReopenInTheAppDataFolder) {
    {
        LocalStorageService store;
        EXPECT_FALSE(store.isInitialized());
        test::LogCapture logs;
        test::await(store.initialize());
        EXPECT_EQ(logs.lines(), QStringList{"[INFO] [LocalStorage] Local storage initialized"});
        EXPECT_EQ(store.filePath(), QDir(home.appDataPath()).filePath("preferences.db"));
        EXPECT_TRUE(test::await(store.setString("user_name", "Ada \"Lovelace\" ✓")));
        EXPECT_TRUE(test::await(store.setBool("onboarding_complete", true)));
        EXPECT_TRUE(test::await(store.setString("gone", "x")));
        EXPECT_TRUE(test::await(store.remove("gone")));
        EXPECT_TRUE(test::await(store.remove("never.set")));
        // Reads answer at once from memory.
        EXPECT_EQ(store.getString("user_name"), QString("Ada \"Lovelace\" ✓"));
        EXPECT_EQ(store.getBool("onboarding_complete"), true);
    }
    ASSERT_TRUE(QFile::exists(QDir(home.appDataPath()).filePath("preferences.db")));

    LocalStorageService reopened;
    test::await(reopened.initialize());
    EXPECT_EQ(reopened.getString("user_name"), QString("Ada \"Lovelace\" ✓"));
    EXPECT_EQ(reopened.getBool("onboarding_complete"), true);
    EXPECT_EQ(reopened.getString("gone"), std::nullopt);
    // A boolean is no text and a text no boolean.
    EXPECT_EQ(reopened.getString("onboarding_complete"), std::nullopt);
    EXPECT_EQ(reopened.getBool("user_name"), std::nullopt);
    // Overwriting changes the kind.
    EXPECT_TRUE(test::await(reopened.setBool("user_name", false)));
    EXPECT_EQ(reopened.getBool("user_name"), false);
    EXPECT_EQ(reopened.getString("user_name"), std::nullopt);
}

TEST_F(LocalStorageTest, UseBeforeInitializeAndSecondInitializeAreProgrammingErrors) {
    LocalStorageService store(home.path() + "/p.db");
    EXPECT_THROW(store.getString("k"), std::logic_error);
    EXPECT_THROW(store.getBool("k"), std::logic_error);
    EXPECT_THROW(test::await(store.setString("k", "v")), std::logic_error);
    EXPECT_THROW(test::await(store.setBool("k", true)), std::logic_error);
    EXPECT_THROW(test::await(store.remove("k")), std::logic_error);
    test::await(store.initialize());
    EXPECT_THROW(test::await(store.initialize()), std::logic_error);
    EXPECT_TRUE(store.isInitialized());
}

TEST_F(LocalStorageTest, AFileThatIsNoDatabaseFailsInitialize) {
    const QString path = home.path() + "/broken.db";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    LocalStorageService store(path);
    EXPECT_THROW(test::await(store.initialize()), std::runtime_error);
    EXPECT_FALSE(store.isInitialized());
    EXPECT_THROW(store.getString("k"), std::logic_error);
}

// Changes are seen by reads at once and reach the file in the order they
// were made, so a restart right after changes nobody awaited finds the
// newest values.
TEST_F(LocalStorageTest, ChangesNobodyAwaitedReachTheFileInOrderBeforeTheStoreCloses) {
    const QString path = home.path() + "/p.db";
    std::vector<QCoro::Task<bool>> changes;
    {
        LocalStorageService store(path);
        test::await(store.initialize());
        for (int i = 0; i < 200; ++i) changes.push_back(store.setString("list", QString("version %1").arg(i)));
        changes.push_back(store.setBool("flag", true));
        changes.push_back(store.setString("gone", "x"));
        changes.push_back(store.remove("gone"));
        changes.push_back(store.setString("back", "1"));
        changes.push_back(store.remove("back"));
        changes.push_back(store.setString("back", "2"));
        EXPECT_EQ(store.getString("list"), QString("version 199"));
        EXPECT_EQ(store.getBool("flag"), true);
        EXPECT_EQ(store.getString("gone"), std::nullopt);
        EXPECT_EQ(store.getString("back"), QString("2"));
    }
    LocalStorageService reopened(path);
    test::await(reopened.initialize());
    EXPECT_EQ(reopened.getString("list"), QString("version 199"));
    EXPECT_EQ(reopened.getBool("flag"), true);
    EXPECT_EQ(reopened.getString("gone"), std::nullopt);
    EXPECT_EQ(reopened.getString("back"), QString("2"));
    for (auto &change : changes) EXPECT_TRUE(test::await(std::move(change)));
}

// What a key holds: text, a flag, or nothing.
struct Held {
    std::optional<QString> text;
    std::optional<bool> flag;
    static Held of(const LocalStorageService &store, const QString &key) {
        return {store.getString(key), store.getBool(key)};
    }
    bool operator==(const Held &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Held &h) {
    return os << "text " << (h.text ? h.text->left(40).toStdString() + "… (" + std::to_string(h.text->size()) + ")" : "none") << ", flag "
              << (h.flag ? (*h.flag ? "true" : "false") : "none");
}

// A value saved in the background is read at once, and is in the file for
// the next store over it, whether the first one closed before it opened (a
// restart) or is still open (a container whose old stores are released
// later); a later write of the same key, a user switch's removal above all,
// is never overtaken by it.
TEST_F(LocalStorageTest, BackgroundSavesLandBeforeTheNextReaderAndNeverOverALaterWrite) {
    using Steps = std::function<void(LocalStorageService &)>;
    struct Case {
        const char *name;
        Steps steps;
        Held expected;
    };
    const QString key = QStringLiteral("list");
    // Long enough that the newest is still being written when the next store opens.
    const auto version = [](int i) { return QString("version %1 ").arg(i) + QString(512 * 1024, u'x'); };
    const Case cases[] = {
        {"many saves in a row, the newest wins",
         [&](LocalStorageService &s) {
             for (int i = 0; i < 30; ++i) s.setStringInBackground(key, version(i));
         },
         {version(29), std::nullopt}},
        {"a save, then the same key stored",
         [&](LocalStorageService &s) {
             s.setStringInBackground(key, "saved");
             EXPECT_TRUE(test::await(s.setString(key, "stored")));
         },
         {QString("stored"), std::nullopt}},
        {"a save, then the key removed",
         [&](LocalStorageService &s) {
             for (int i = 0; i < 20; ++i) s.setStringInBackground(key, version(i));
             EXPECT_TRUE(test::await(s.remove(key)));
         },
         {std::nullopt, std::nullopt}},
        {"a save, then a flag under the key",
         [&](LocalStorageService &s) {
             s.setStringInBackground(key, "saved");
             EXPECT_TRUE(test::await(s.setBool(key, true)));
         },
         {std::nullopt, true}},
        {"stored, removed, then saved",
         [&](LocalStorageService &s) {
             EXPECT_TRUE(test::await(s.setString(key, "stored")));
             EXPECT_TRUE(test::await(s.remove(key)));
             s.setStringInBackground(key, "saved");
         },
         {QString("saved"), std::nullopt}},
    };
    int n = 0;
    for (const Case &c : cases) {
        for (const bool closedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (closedFirst ? ", closed first" : ", still open"));
            const QString path = home.path() + QString("/p%1.db").arg(n++);
            auto store = std::make_unique<LocalStorageService>(path);
            test::await(store->initialize());
            c.steps(*store);
            EXPECT_EQ(Held::of(*store, key), c.expected);
            if (closedFirst) store.reset();
            LocalStorageService next(path);
            test::await(next.initialize());
            EXPECT_EQ(Held::of(next, key), c.expected);
        }
    }
}

// The caller of a background save does not wait for the file: with another
// connection holding the file's write lock, the save returns, reads give the
// new value, and it is in the file once the lock is let go.
TEST_F(LocalStorageTest, ABackgroundSaveDoesNotWaitForTheFile) {
    const QString path = home.path() + "/p.db";
    LocalStorageService store(path);
    test::await(store.initialize());
    ASSERT_TRUE(test::await(store.setString("list", "old")));
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", name);
        other.setDatabaseName(path);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));  // the write lock, until the rollback

        store.setStringInBackground("list", "new");
        EXPECT_EQ(store.getString("list"), QString("new"));
        ASSERT_TRUE(q.exec("SELECT value FROM preferences WHERE key = 'list'") && q.next());
        EXPECT_EQ(q.value(0).toString(), "old");

        ASSERT_TRUE(q.exec("ROLLBACK"));
        store.flush();
        ASSERT_TRUE(q.exec("SELECT value FROM preferences WHERE key = 'list'") && q.next());
        EXPECT_EQ(q.value(0).toString(), "new");
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace local_storage_test
