#include "core/platform/app_modules.h"
#include "core/storage/keyring_backend.h"
#include "core/storage/secure_storage_service.h"
#include "modules/keyring/secret_service_reader.h"
#include "support/async.h"

#include <QProcess>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace secret_service_reader_test {

using namespace corvanell;

namespace {
// Stores an item the way another program would, with secret-tool.
void storeWithSecretTool(const QStringList &attributes, const QByteArray &secret) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("store"), QStringLiteral("--label=test")} + attributes);
    ASSERT_TRUE(tool.waitForStarted(10'000));
    tool.write(secret);
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(10'000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}
} // namespace

// What the app's store wrote through qtkeychain is read back directly, over
// the service's encrypted transfer, for every length around the cipher's
// block and padding, text beyond ASCII, and a session-sized value.
TEST(SecretServiceReaderTest, ReadsWhatTheStoreWroteWithoutQtkeychain) {
    SecureStorageService store;
    const QString service = SecureStorageService::serviceName();
    const QList<std::pair<const char *, QString>> cases = {
        {"one character", QStringLiteral("a")},
        {"one short of a block", QString(15, QLatin1Char('b'))},
        {"a whole block", QString(16, QLatin1Char('c'))},
        {"one past a block", QString(17, QLatin1Char('d'))},
        {"beyond ASCII, with a newline", QStringLiteral("sk-✓ ünïcödé 鍵\n second line")},
        {"a stored session", QStringLiteral("{\"access_token\":\"%1\",\"refresh_token\":\"rt\"}").arg(QString(3000, QLatin1Char('x')))},
    };
    for (const auto &[name, value] : cases) {
        const QString key = QStringLiteral("reader.") + QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_'));
        test::await(store.write(key, value));
        const SecretServiceRead read = readFromSecretService(service, key);
        EXPECT_EQ(read.answer, SecretServiceRead::Answer::Found) << name;
        EXPECT_EQ(read.text, value) << name;
        test::await(store.remove(key));
    }
}

// Nothing of the service and key anywhere is absent; whatever else is not
// one unlocked text item is left to qtkeychain: an item of another kind, two
// items that both match.
TEST(SecretServiceReaderTest, IsUnsureOfAnythingButOneTextItemOrNone) {
    using Answer = SecretServiceRead::Answer;
    const QString service = QStringLiteral("CorvanellReaderTest");
    QProcess::execute(QStringLiteral("secret-tool"), {"clear", "server", service});
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("never.written")).answer, Answer::Absent);

    storeWithSecretTool({"server", service, "user", "binary", "type", "base64"}, "c2VjcmV0");
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("binary")).answer, Answer::Unsure);

    storeWithSecretTool({"server", service, "user", "twice", "type", "plaintext", "copy", "1"}, "first");
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("twice")).text, QStringLiteral("first"));
    storeWithSecretTool({"server", service, "user", "twice", "type", "plaintext", "copy", "2"}, "second");
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("twice")).answer, Answer::Unsure);
    // Another key of the same service is still absent.
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("twi")).answer, Answer::Absent);

    QProcess::execute(QStringLiteral("secret-tool"), {"clear", "server", service});
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("twice")).answer, Answer::Absent);
}

// The keyring module keeps the order operations were started in: a read
// started right after a write (which qtkeychain finishes later) reads the
// written value, and after a removal nothing.
TEST(SecretServiceReaderTest, TheModuleReadsWhatAWriteStartedJustBeforeWrote) {
    using namespace std::chrono_literals;
    QString error;
    KeyringBackend *keyring = appModuleInstance<KeyringBackend>(QString::fromLatin1(kKeyringModuleName),
                                                                kKeyringModuleEntry, kKeyringModuleVersion, &error);
    ASSERT_NE(keyring, nullptr) << error.toStdString();
    const QString service = SecureStorageService::serviceName();
    const QString key = QStringLiteral("reader.order");
    // Both operations started back to back; their replies, from the keyring thread.
    const auto writeThenRead = [&](KeyringOperation first, const QString &value) {
        std::promise<KeyringReply> firstDone, readDone;
        auto firstReply = firstDone.get_future();
        auto readReply = readDone.get_future();
        keyring->start(first, service, key, value, [&firstDone](KeyringReply r) { firstDone.set_value(std::move(r)); });
        keyring->start(KeyringOperation::Read, service, key, QString(),
                       [&readDone](KeyringReply r) { readDone.set_value(std::move(r)); });
        EXPECT_EQ(firstReply.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(readReply.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(firstReply.get().status, KeyringReply::Status::Ok);
        return readReply.get();
    };
    for (int i = 0; i < 4; ++i) {
        const QString value = QStringLiteral("value %1").arg(i);
        const KeyringReply read = writeThenRead(KeyringOperation::Write, value);
        EXPECT_EQ(read.status, KeyringReply::Status::Ok) << i;
        EXPECT_EQ(read.text, value) << i;
    }
    EXPECT_EQ(writeThenRead(KeyringOperation::Delete, QString()).status, KeyringReply::Status::NotFound);
}

} // namespace secret_service_reader_test
