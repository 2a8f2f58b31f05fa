#include "core/backend/secure_session_storage.h"
#include "core/storage/secure_storage_service.h"

#include "support/async.h"
#include "support/temp_home.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace secure_session_storage_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

AuthSession storedSession() {
    AuthSession session;
    session.refreshToken = QStringLiteral("rt-1");
    session.user.id = QStringLiteral("u1");
    session.user.email = QStringLiteral("a@b.c");
    return session;
}

// The session written straight into the secure store, as an older version
// (which kept no marker) left it.
void putSessionBehindTheMarker(const AuthSession &session) {
    SecureSessionStorage other(QDir::temp().filePath(QStringLiteral("corvanell-unused-marker")));
    await(other.save(session));
    QFile::remove(other.markerPath());
}

QString refreshTokenOf(const std::optional<AuthSession> &session) {
    return session ? session->refreshToken : QStringLiteral("none");
}

QByteArray markerOf(const SecureSessionStorage &storage) {
    QFile file(storage.markerPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("absent");
}

class SecureSessionStorageTest : public TempHomeTest {
protected:
    void SetUp() override { await(storage.clear()); }
    void TearDown() override { await(storage.clear()); }
    SecureSessionStorage storage;
};

TEST_F(SecureSessionStorageTest, TheMarkerFollowsSaveAndClear) {
    EXPECT_EQ(markerOf(storage), "0");
    await(storage.save(storedSession()));
    EXPECT_EQ(markerOf(storage), "1");
    // Its folder and the file are the user's alone.
    EXPECT_EQ(QFileInfo(storage.markerPath()).permissions().toInt() & 0x0077, 0);
    const auto loaded = await(storage.load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->refreshToken, "rt-1");
    EXPECT_EQ(loaded->user.id, "u1");
    await(storage.clear());
    EXPECT_EQ(markerOf(storage), "0");
    EXPECT_FALSE(await(storage.load()).has_value());
}

// The read begun at start-up answers the storage's first load; a save before
// that load drops it, so the load sees what was saved; with "no session
// stored" recorded none is begun.
TEST_F(SecureSessionStorageTest, AnEarlyReadAnswersTheFirstLoadUnlessASaveCameFirst) {
    await(storage.save(storedSession()));
    SecureSessionStorage started(QString(), SecureSessionStorage::startEarlyRead());
    // The early read reaches the keyring before the save below.
    QThreadPool::globalInstance()->waitForDone();
    AuthSession second = storedSession();
    second.refreshToken = QStringLiteral("rt-2");
    await(SecureSessionStorage().save(second));
    EXPECT_EQ(refreshTokenOf(await(started.load())), "rt-1");
    EXPECT_EQ(refreshTokenOf(await(started.load())), "rt-2");

    SecureSessionStorage saving(QString(), SecureSessionStorage::startEarlyRead());
    QThreadPool::globalInstance()->waitForDone();
    AuthSession third = storedSession();
    third.refreshToken = QStringLiteral("rt-3");
    await(saving.save(third));
    EXPECT_EQ(refreshTokenOf(await(saving.load())), "rt-3");

    await(storage.clear());
    EXPECT_EQ(SecureSessionStorage::startEarlyRead(), nullptr);
}

// With "no session stored" recorded, a start does not open the secure store:
// what is in it is not read.
TEST_F(SecureSessionStorageTest, NoStoredSessionRecordedLeavesTheSecureStoreClosed) {
    putSessionBehindTheMarker(storedSession());
    EXPECT_EQ(markerOf(storage), "0");
    EXPECT_FALSE(await(storage.load()).has_value());
}

// An installation from before the marker: the secure store is read and what
// it holds recorded, either way.
TEST_F(SecureSessionStorageTest, WithoutAMarkerTheSecureStoreIsReadAndTheAnswerRecorded) {
    const struct {
        bool stored;
        QByteArray marker;
    } cases[] = {{true, "1"}, {false, "0"}};
    for (const auto &c : cases) {
        await(storage.clear());
        if (c.stored) putSessionBehindTheMarker(storedSession());
        QFile::remove(storage.markerPath());
        // A marker that cannot be read counts as none.
        if (!c.stored) {
            QFile garbled(storage.markerPath());
            ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
            garbled.write("yes");
        }
        EXPECT_EQ(await(storage.load()).has_value(), c.stored) << c.marker.constData();
        EXPECT_EQ(markerOf(storage), c.marker);
    }
}

} // namespace

} // namespace secure_session_storage_test
