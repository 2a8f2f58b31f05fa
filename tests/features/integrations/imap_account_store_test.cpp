/*
 * Tests the IMAP account store from both sides: the account list kept as JSON text in local
 * storage, and the passwords kept separately in the secure store. A test builds an app object
 * around its own container, works through the repository, then checks the loaded accounts, the raw
 * text or the secure entry. Building another app over the same temporary home stands in for a
 * restart, since only stored data carries over. Clean-up covers the secure entries, which the
 * tests expect to find outside that home.
 */
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "features/integrations/services/imap_account_repository.h"

#include "support/async.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

namespace imap_account_store_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

struct ImapStoreApp {
    // Local storage has to finish initializing before the repository or stored() reads from it, so
    // the constructor waits here.
    ImapStoreApp() { await(container.read(localStorageProvider).initialize()); }
    ~ImapStoreApp() { container.dispose(); }
    ImapAccountRepository &repo() { return container.read(imapAccountRepositoryProvider); }
    SecureStorageService &secure() { return container.read(secureStorageProvider); }
    // The raw JSON text, read past the repository so that tests can compare exactly what was
    // written. A missing entry gives an empty string.
    QString stored() { return container.read(localStorageProvider).getString(ImapAccountRepository::kStorageKey).value_or(""); }
    Container container;
};

class ImapAccountStoreTest : public TempHomeTest {
protected:
    // Removes the secure entries the test left behind. The ids come from the saved list, so an
    // entry whose account is not in that list is missed unless the test adds its id to m_extraIds.
    void TearDown() override {
        ImapStoreApp app;
        for (const auto &a : app.repo().loadAll()) await(app.secure().remove(a.passwordRefId()));
        for (const QString &id : m_extraIds) await(app.secure().remove(ImapAccount::imapPasswordKey(id)));
    }
    ImapAccountRepository::NewAccount fields(const QString &name, const QString &password) {
        ImapAccountRepository::NewAccount n;
        n.displayName = name;
        n.email = name + "@example.com";
        n.imapHost = "imap.example.com";
        n.imapPort = 993;
        n.username = name;
        n.password = password;
        return n;
    }
    QStringList m_extraIds;
};

// Every file under the temporary home holding `needle`.
QStringList filesHolding(const QString &root, const QByteArray &needle) {
    QStringList out;
    // QDir::Hidden makes the walk include dot files and enter dot directories; without it a
    // password stored there would go unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) out << f.fileName();
    }
    return out;
}

} // namespace

TEST_F(ImapAccountStoreTest, AccountsSurviveARestartWithThePasswordOnlyInTheKeyring) {
    // The space and the accented letter test encoding on the way through the secure store. The
    // plain digits at the end give the file scan something to find even if the rest is escaped on
    // disk.
    const QString password = QStringLiteral("pass word-\u00e9-91734");
    QString id;
    {
        ImapStoreApp app;
        EXPECT_TRUE(app.repo().loadAll().isEmpty());
        const ImapAccount a = await(app.repo().add(fields("ann", password)));
        id = a.id;
        EXPECT_EQ(QUuid::fromString(a.id).version(), QUuid::Random);
        EXPECT_EQ(app.repo().loadAll(), QList<ImapAccount>{a});
        EXPECT_EQ(await(app.secure().read("imap." + a.id + ".password")), std::optional<QString>(password));
        // This also rules out a key such as "password" in the saved record, not just the value.
        EXPECT_FALSE(app.stored().contains("pass"));
    }
    // Not in any file of this device's stores (preferences, journal).
    EXPECT_TRUE(filesHolding(home.path(), password.toUtf8()).isEmpty());
    EXPECT_TRUE(filesHolding(home.path(), "91734").isEmpty());

    // The first app was disposed at the end of its block, so this one can know the account only
    // from storage.
    ImapStoreApp restarted;
    const auto loaded = restarted.repo().loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, id);
    EXPECT_EQ(loaded[0].displayName, "ann");
    EXPECT_EQ(await(restarted.repo().getPassword(id)), std::optional<QString>(password));
    EXPECT_EQ(restarted.container.read(imapAccountsProvider).accounts, loaded);
}

TEST_F(ImapAccountStoreTest, JsonFormKeepsItsKeyOrderAndOptionalSmtpHost) {
    ImapAccount a;
    a.id = "i";
    a.displayName = "D";
    a.email = "e@x";
    a.imapHost = "h";
    a.username = "u";
    // Comparing the whole text pins the key order and the defaults: port 993, SSL on, SMTP port
    // 465. An unset SMTP host is left out entirely, not written as null.
    EXPECT_EQ(toCompactText(a.toJson()),
              "{\"id\":\"i\",\"display_name\":\"D\",\"email\":\"e@x\",\"imap_host\":\"h\",\"imap_port\":993,"
              "\"username\":\"u\",\"use_ssl\":true,\"smtp_port\":465}");
    a.smtpHost = "s";
    a.useSsl = false;
    EXPECT_EQ(toCompactText(a.toJson()),
              "{\"id\":\"i\",\"display_name\":\"D\",\"email\":\"e@x\",\"imap_host\":\"h\",\"imap_port\":993,"
              "\"username\":\"u\",\"use_ssl\":false,\"smtp_host\":\"s\",\"smtp_port\":465}");
}

TEST_F(ImapAccountStoreTest, StoredRecordsLoadWithDefaultsAndMalformedOnesAreLeftOut) {
    struct Case {
        const char *name;
        QString text;
        QStringList ids;
    };
    // Holds only the five text keys, so ports and SSL must come from defaults when it loads.
    const QString full = R"({"id":"a","display_name":"A","email":"a@x","imap_host":"h","username":"u"})";
    // Damage to the list as a whole yields no accounts, while a bad record drops only itself: with
    // "b" lacking an email, "a" and "c" still load in order. An optional key of the wrong type
    // does not fall back to its default; port "993" as text rejects the record.
    const QList<Case> cases{
        {"damaged list", "[{", {}},
        {"not a list", R"({"id":"a"})", {}},
        {"second lacks email",
         "[" + full + R"(,{"id":"b","display_name":"B","imap_host":"h","username":"u"},)" +
             R"({"id":"c","display_name":"C","email":"c@x","imap_host":"h","username":"u"}])",
         {"a", "c"}},
        {"port as text", R"([{"id":"a","display_name":"A","email":"a@x","imap_host":"h","username":"u","imap_port":"993"}])", {}},
        {"use_ssl as text", R"([{"id":"a","display_name":"A","email":"a@x","imap_host":"h","username":"u","use_ssl":"yes"}])", {}},
        {"not an object", "[1," + full + "]", {"a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImapStoreApp app;
        await(app.container.read(localStorageProvider).setString(ImapAccountRepository::kStorageKey, c.text));
        QStringList ids;
        for (const auto &a : app.repo().loadAll()) ids << a.id;
        EXPECT_EQ(ids, c.ids);
    }
    ImapStoreApp app;
    await(app.container.read(localStorageProvider)
              .setString(ImapAccountRepository::kStorageKey,
                         "[" + full + R"(,{"id":"f","display_name":"F","email":"f@x","imap_host":"h","username":"u",)" +
                             R"("imap_port":143.9,"use_ssl":false,"smtp_host":"s","smtp_port":587.2}])"));
    const auto loaded = app.repo().loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].imapPort, 993);
    EXPECT_TRUE(loaded[0].useSsl);
    EXPECT_EQ(loaded[0].smtpPort, 465);
    EXPECT_FALSE(loaded[0].smtpHost);
    // Fractional ports are cut, not rounded: 143.9 loads as 143, where rounding would give 144.
    EXPECT_EQ(loaded[1].imapPort, 143);
    EXPECT_FALSE(loaded[1].useSsl);
    EXPECT_EQ(loaded[1].smtpHost, std::optional<QString>("s"));
    EXPECT_EQ(loaded[1].smtpPort, 587);
    // The next save writes only what loaded.
    await(app.repo().remove("f"));
    // The surviving record started with five keys and is saved back with its defaults written out,
    // such as "imap_port":993.
    EXPECT_EQ(app.stored(), "[" + toCompactText(loaded[0].toJson()) + "]");
}

TEST_F(ImapAccountStoreTest, UpdateKeepsOrReplacesThePasswordAndAppendsUnknownAccounts) {
    ImapStoreApp app;
    const ImapAccount a = await(app.repo().add(fields("ann", "one")));
    const ImapAccount b = await(app.repo().add(fields("ben", "two")));

    // An empty password means the same as passing none: the stored one stays. Only non-empty text,
    // as in the third update, replaces it.
    await(app.repo().update(a.copyWith({.displayName = QString("Ann B")}), QString("")));
    EXPECT_EQ(await(app.repo().getPassword(a.id)), std::optional<QString>("one"));
    await(app.repo().update(a.copyWith({.displayName = QString("Ann C")})));
    EXPECT_EQ(await(app.repo().getPassword(a.id)), std::optional<QString>("one"));
    await(app.repo().update(a.copyWith({.smtpHost = std::optional<QString>()}), QString("three")));
    EXPECT_EQ(await(app.repo().getPassword(a.id)), std::optional<QString>("three"));

    ImapAccount stranger = b;
    stranger.id = "not-stored";
    m_extraIds << stranger.id;
    await(app.repo().update(stranger));
    const auto all = app.repo().loadAll();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].id, a.id);
    // Each update replaces the whole record, and the third was copied from the original a, so the
    // name is back to "ann" rather than "Ann C".
    EXPECT_EQ(all[0].displayName, "ann");
    EXPECT_EQ(all[1].id, b.id);
    // An update with an unknown id adds the record at the end and leaves the earlier ones in
    // place.
    EXPECT_EQ(all[2].id, "not-stored");
}

TEST_F(ImapAccountStoreTest, RemovingTakesThePasswordAndAnUnknownIdChangesNothing) {
    ImapStoreApp app;
    const ImapAccount a = await(app.repo().add(fields("ann", "one")));
    // A password entry without an account: an unknown id must not delete it.
    m_extraIds << "orphan";
    await(app.secure().write(ImapAccount::imapPasswordKey("orphan"), "keep"));
    const QString before = app.stored();
    await(app.repo().remove("orphan"));
    EXPECT_EQ(app.stored(), before);
    EXPECT_EQ(await(app.secure().read(ImapAccount::imapPasswordKey("orphan"))), std::optional<QString>("keep"));

    await(app.repo().remove(a.id));
    EXPECT_TRUE(app.repo().loadAll().isEmpty());
    EXPECT_FALSE(await(app.repo().getPassword(a.id)));
}

TEST_F(ImapAccountStoreTest, TwoAddsIssuedTogetherBothStay) {
    ImapStoreApp app;
    // Both adds start before either is awaited. They change the same stored list, so if one saved
    // over the other's result the size would be 1.
    auto first = app.repo().add(fields("ann", "one"));
    auto second = app.repo().add(fields("ben", "two"));
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(app.repo().loadAll().size(), 2);
}

TEST_F(ImapAccountStoreTest, TheListIsHeldUntilInvalidated) {
    ImapStoreApp app;
    EXPECT_TRUE(app.container.read(imapAccountsProvider).accounts.isEmpty());
    await(app.repo().add(fields("ann", "one")));
    // The provider keeps the value from its first read, so a repository change shows up only after
    // invalidate.
    EXPECT_TRUE(app.container.read(imapAccountsProvider).accounts.isEmpty());
    app.container.invalidate(imapAccountsProvider);
    EXPECT_EQ(app.container.read(imapAccountsProvider).accounts.size(), 1);
}

} // namespace imap_account_store_test
