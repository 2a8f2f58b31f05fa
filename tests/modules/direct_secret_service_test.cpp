#include "core/platform/app_modules.h"
#include "core/storage/keyring_backend.h"
#include "core/storage/secure_storage_service.h"
#include "modules/keyring/direct_secret_service.h"
#include "support/async.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QProcess>
#include <chrono>
#include <future>
#include <optional>
#include <vector>
#include <gtest/gtest.h>

namespace direct_secret_service_test {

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


using Op = KeyringOperation;

struct Operation {
    KeyringOperation operation;
    QString key;
    QString value;
};

// Operations started back to back on the keyring module; their replies, in
// order. The module takes an operation to qtkeychain while a qtkeychain job
// started before it is still running, so a removal (always qtkeychain's)
// sends what follows it to qtkeychain.
QList<KeyringReply> startAll(const QString &service, const QList<Operation> &operations) {
    using namespace std::chrono_literals;
    QString error;
    KeyringBackend *keyring = appModuleInstance<KeyringBackend>(QString::fromLatin1(kKeyringModuleName),
                                                                kKeyringModuleEntry, kKeyringModuleVersion, &error);
    if (!keyring) {
        ADD_FAILURE() << error.toStdString();
        return QList<KeyringReply>(operations.size());
    }
    std::vector<std::future<KeyringReply>> replies;
    for (const Operation &o : operations) {
        auto done = std::make_shared<std::promise<KeyringReply>>();
        replies.push_back(done->get_future());
        keyring->start(o.operation, service, o.key, o.value, [done](KeyringReply r) { done->set_value(std::move(r)); });
    }
    QList<KeyringReply> out;
    for (auto &reply : replies) {
        const bool answered = reply.wait_for(20s) == std::future_status::ready;
        if (!answered) ADD_FAILURE() << "the keyring did not answer";
        out.append(answered ? reply.get() : KeyringReply{});
    }
    return out;
}

// A read and a write that go through qtkeychain: behind a removal.
KeyringReply readThroughQtkeychain(const QString &service, const QString &key) {
    return startAll(service, {{Op::Delete, key + QStringLiteral(".none"), {}}, {Op::Read, key, {}}}).value(1);
}
KeyringReply writeThroughQtkeychain(const QString &service, const QString &key, const QString &value) {
    return startAll(service, {{Op::Delete, key + QStringLiteral(".none"), {}}, {Op::Write, key, value}}).value(1);
}

// What the service holds for a service and key: each item's label,
// attributes and kind, and how many there are.
struct StoredItem {
    QString label;
    QMap<QString, QString> attributes;
    QString type;
};

QList<StoredItem> storedItems(const QString &service, const QString &key) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusMessage found = secrets.call(QStringLiteral("SearchItems"),
                                            QVariant::fromValue(QMap<QString, QString>{{"server", service}, {"user", key}}));
    QList<StoredItem> items;
    if (found.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << found.errorMessage().toStdString();
        return items;
    }
    QList<QDBusObjectPath> paths;
    for (const QVariant &list : found.arguments())
        paths += qdbus_cast<QList<QDBusObjectPath>>(list.value<QDBusArgument>());
    for (const QDBusObjectPath &path : paths) {
        QDBusInterface item(QStringLiteral("org.freedesktop.secrets"), path.path(),
                            QStringLiteral("org.freedesktop.DBus.Properties"));
        const QDBusMessage all = item.call(QStringLiteral("GetAll"), QStringLiteral("org.freedesktop.Secret.Item"));
        QVariantMap properties;
        all.arguments().value(0).value<QDBusArgument>() >> properties;
        StoredItem stored;
        stored.label = properties.value(QStringLiteral("Label")).toString();
        properties.value(QStringLiteral("Attributes")).value<QDBusArgument>() >> stored.attributes;
        stored.type = properties.value(QStringLiteral("Type")).toString();
        items.append(stored);
    }
    return items;
}
} // namespace

// Text written directly reads back directly and through qtkeychain, and what
// qtkeychain wrote reads back directly, for every length around the
// cipher's block and padding, text beyond ASCII, and a session-sized value.
TEST(DirectSecretServiceTest, WritesAndReadsWhatQtkeychainDoes) {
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
        const QString key = QStringLiteral("direct.") + QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_'));
        ASSERT_EQ(writeToSecretService(service, key, value), SecretServiceWrite::Written) << name;
        const SecretServiceRead direct = readFromSecretService(service, key);
        EXPECT_EQ(direct.answer, SecretServiceRead::Answer::Found) << name;
        EXPECT_EQ(direct.text, value) << name;
        const KeyringReply viaQtkeychain = readThroughQtkeychain(service, key);
        EXPECT_EQ(viaQtkeychain.status, KeyringReply::Status::Ok) << name << " " << viaQtkeychain.detail.toStdString();
        EXPECT_EQ(viaQtkeychain.text, value) << name;

        const QString other = key + QStringLiteral(".qtkeychain");
        ASSERT_EQ(writeThroughQtkeychain(service, other, value).status, KeyringReply::Status::Ok);
        EXPECT_EQ(readFromSecretService(service, other).text, value) << name;

        startAll(service, {{Op::Delete, key, {}}, {Op::Delete, other, {}}});
        EXPECT_EQ(readFromSecretService(service, key).answer, SecretServiceRead::Answer::Absent) << name;
    }
}

// A direct write gives the item the label, attributes and kind qtkeychain's
// write gives it, and replaces the item of the same service and key,
// whichever of the two wrote it: one item stays, with the last value.
TEST(DirectSecretServiceTest, AWriteLooksLikeQtkeychainsAndReplacesTheItem) {
    const QString service = QStringLiteral("CorvanellWriterTest");
    ASSERT_EQ(writeThroughQtkeychain(service, QStringLiteral("by.qtkeychain"), "one").status, KeyringReply::Status::Ok);
    ASSERT_EQ(writeToSecretService(service, QStringLiteral("direct"), "one"), SecretServiceWrite::Written);
    const QList<StoredItem> theirs = storedItems(service, QStringLiteral("by.qtkeychain"));
    const QList<StoredItem> ours = storedItems(service, QStringLiteral("direct"));
    ASSERT_EQ(theirs.size(), 1);
    ASSERT_EQ(ours.size(), 1);
    EXPECT_EQ(ours[0].label, theirs[0].label);
    EXPECT_EQ(ours[0].type, theirs[0].type);
    QMap<QString, QString> expected = theirs[0].attributes;
    expected[QStringLiteral("user")] = QStringLiteral("direct");
    EXPECT_EQ(ours[0].attributes, expected);

    // Replaced, by either writer, in any order.
    ASSERT_EQ(writeToSecretService(service, QStringLiteral("by.qtkeychain"), "two"), SecretServiceWrite::Written);
    ASSERT_EQ(writeThroughQtkeychain(service, QStringLiteral("direct"), "two").status, KeyringReply::Status::Ok);
    ASSERT_EQ(writeToSecretService(service, QStringLiteral("direct"), "three"), SecretServiceWrite::Written);
    EXPECT_EQ(storedItems(service, QStringLiteral("by.qtkeychain")).size(), 1);
    EXPECT_EQ(storedItems(service, QStringLiteral("direct")).size(), 1);
    EXPECT_EQ(readFromSecretService(service, QStringLiteral("by.qtkeychain")).text, QStringLiteral("two"));
    EXPECT_EQ(readThroughQtkeychain(service, QStringLiteral("direct")).text, QStringLiteral("three"));

    QProcess::execute(QStringLiteral("secret-tool"), {"clear", "server", service});
}

// The session of the encrypted transfer is kept from one operation to the
// next; one the service has dropped is replaced, and the operation goes
// through.
TEST(DirectSecretServiceTest, KeepsItsSessionAndReplacesOneTheServiceDropped) {
    const QString service = QStringLiteral("CorvanellSessionTest");
    const QString key = QStringLiteral("kept");
    ASSERT_EQ(writeToSecretService(service, key, "one"), SecretServiceWrite::Written);
    const QString first = keptSecretServiceSession();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(readFromSecretService(service, key).text, QStringLiteral("one"));
    EXPECT_EQ(keptSecretServiceSession(), first);

    const auto closeKept = [] {
        QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), keptSecretServiceSession(),
                                                            QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"));
        ASSERT_EQ(QDBusConnection::sessionBus().call(close).type(), QDBusMessage::ReplyMessage);
    };
    closeKept();
    EXPECT_EQ(readFromSecretService(service, key).text, QStringLiteral("one"));
    const QString second = keptSecretServiceSession();
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    closeKept();
    ASSERT_EQ(writeToSecretService(service, key, "two"), SecretServiceWrite::Written);
    EXPECT_NE(keptSecretServiceSession(), second);
    EXPECT_EQ(readFromSecretService(service, key).text, QStringLiteral("two"));
    QProcess::execute(QStringLiteral("secret-tool"), {"clear", "server", service});
}

// Nothing of the service and key anywhere is absent; whatever else is not
// one unlocked text item is left to qtkeychain: an item of another kind, two
// items that both match.
TEST(DirectSecretServiceTest, IsUnsureOfAnythingButOneTextItemOrNone) {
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

// The keyring module keeps the order operations were started in: a direct
// read or write waits for the qtkeychain job (a removal) started before it.
// A removal, a write and a read started back to back leave the written value
// and read it; a write then a removal and a read leave nothing.
TEST(DirectSecretServiceTest, TheModuleKeepsTheOrderOperationsStartedIn) {
    const QString service = SecureStorageService::serviceName();
    const QString key = QStringLiteral("direct.order");
    for (int i = 0; i < 4; ++i) {
        const QString value = QStringLiteral("value %1").arg(i);
        const QList<KeyringReply> replies = startAll(service, {{Op::Delete, key, {}}, {Op::Write, key, value}, {Op::Read, key, {}}});
        EXPECT_EQ(replies[1].status, KeyringReply::Status::Ok) << i;
        EXPECT_EQ(replies[2].status, KeyringReply::Status::Ok) << i;
        EXPECT_EQ(replies[2].text, value) << i;
    }
    const QList<KeyringReply> replies =
        startAll(service, {{Op::Write, key, QStringLiteral("last")}, {Op::Delete, key, {}}, {Op::Read, key, {}}});
    EXPECT_EQ(replies[0].status, KeyringReply::Status::Ok);
    EXPECT_EQ(replies[2].status, KeyringReply::Status::NotFound);
}

} // namespace direct_secret_service_test
