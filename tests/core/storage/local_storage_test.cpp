#include "core/storage/local_storage_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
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

} // namespace local_storage_test
