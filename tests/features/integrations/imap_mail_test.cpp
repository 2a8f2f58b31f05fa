/*
 * Runs the mail backend against a Dovecot server and checks which messages it returns, how it
 * converts them and when it refuses to log in. A fetching test usually seeds and starts the
 * fixture's server, opens an app container, stores an account in it and hands that account to a
 * backend with a fixed clock and a chosen certificate authority file. Failures come back as an
 * empty list, so those tests read the reason from the captured log or the server's own log. The
 * last test calls the conversion functions directly, without a server.
 */
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "features/integrations/services/imap_account_repository.h"
#include "features/integrations/services/imap_mail_backend.h"

#include "support/async.h"
#include "support/dovecot_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace imap_mail_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The app's container over a TempHome's preferences and the test keyring.
struct ImapMailApp {
    ImapMailApp() { await(container.read(localStorageProvider).initialize()); }
    ~ImapMailApp() { container.dispose(); }
    ImapAccountRepository &accounts() { return container.read(imapAccountRepositoryProvider); }
    Container container;
};

class ImapMailBackendTest : public TempHomeTest {
protected:
    // A new container over the same preferences sees the accounts the test's own container stored.
    void TearDown() override {
        // The keyring outlives the test: remove what the test wrote.
        ImapMailApp app;
        for (const auto &a : app.accounts().loadAll()) await(app.accounts().remove(a.id));
    }

    // User name and password default to the server's own, so a test that wants a failed login
    // passes a password. The port and useSsl have to match, since the server has separate ports
    // for implicit TLS and STARTTLS.
    ImapAccount addAccount(ImapMailApp &app, quint16 port, bool useSsl = true, const QString &host = "127.0.0.1",
                           std::optional<QString> password = std::nullopt) {
        ImapAccountRepository::NewAccount n;
        n.displayName = QStringLiteral("Work");
        n.email = QStringLiteral("alice@example.com");
        n.imapHost = host;
        n.imapPort = port;
        n.username = server.user();
        n.password = password.value_or(server.password());
        n.useSsl = useSsl;
        return await(app.accounts().add(n));
    }

    // A null caFile selects the server's own authority file. The clock stands at noon on 1 January
    // 2030, later than the seeded dates, so mail dated by it sorts first.
    ImapMailBackend backend(ImapMailApp &app, const ImapAccount &account, QString caFile = {}) {
        ImapMailBackend::Options options;
        options.caFile = caFile.isNull() ? server.caFile() : caFile;
        options.now = [] { return QDateTime(QDate(2030, 1, 1), QTime(12, 0)); };
        return ImapMailBackend(account, app.container.hold(imapAccountRepositoryProvider), options);
    }

    // Seeding comes before starting. A failed ASSERT here ends only this helper, not the test that
    // called it.
    void start(const QList<DovecotServer::Message> &messages) {
        server.seed(messages);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    }

    // dateOf(5) gives "Mon, 5 Nov 2026 09:00:00 +0000"; the hour is padded to two digits, the day
    // is not.
    static QString dateOf(int day, int hour = 9) {
        return QStringLiteral("Mon, %1 Nov 2026 %2:00:00 +0000").arg(day).arg(hour, 2, 10, QLatin1Char('0'));
    }

    // The test framework builds a new fixture for each test, so each has its own server and
    // mailbox.
    DovecotServer server;
};

QStringList subjectsOf(const QList<GmailMessage> &messages) {
    QStringList out;
    for (const auto &m : messages) out << m.subject;
    return out;
}

DovecotServer::Message mail(const QString &subject, const QString &date, bool seen, const QString &body = "Hello") {
    return {DovecotServer::message("Bob <bob@example.com>", "alice@example.com", subject, date, body), seen};
}

} // namespace

TEST_F(ImapMailBackendTest, TakesTheNewestUnreadAmongThreeTimesTheLimitAndLeavesFlagsAlone) {
    // 5 old unread messages, then 15 newer ones of which 7 are unread. Dates
    // are not in mailbox order, so the result is sorted by date.
    QList<DovecotServer::Message> messages;
    for (int i = 1; i <= 5; ++i) messages << mail(QStringLiteral("old %1").arg(i), dateOf(i), false);
    const QList<int> unreadDays{10, 12, 11, 14, 13, 16, 15};
    int u = 0;
    for (int i = 0; i < 15; ++i) {
        // The odd i from 1 to 13 take the seven days in turn (i = 1 gets day 10, i = 3 day 12).
        // The other positions become read mail, i = 14 included, because the days are used up by
        // then.
        const bool unread = i % 2 == 1 || i == 14;
        if (unread && u < unreadDays.size()) {
            const int day = unreadDays[u++];
            messages << mail(QStringLiteral("new %1").arg(day), dateOf(day), false);
        } else {
            messages << mail(QStringLiteral("read %1").arg(i), dateOf(20 + i % 5), true);
        }
    }
    ASSERT_EQ(u, 7);
    start(messages);
    const QStringList flagsBefore = server.maildirFlags();

    ImapMailApp app;
    const ImapAccount account = addAccount(app, server.tlsPort());
    auto reader = backend(app, account);
    const auto first = await(reader.listMessages(5));
    // Of the seven unread days the limit keeps 16 down to 12; 11 and 10 are cut, and the read mail
    // of days 20 to 24 is left out although it is newer.
    EXPECT_EQ(subjectsOf(first), (QStringList{"new 16", "new 15", "new 14", "new 13", "new 12"}));
    for (const auto &m : first) EXPECT_TRUE(m.unread);

    // Nothing was marked seen: the same answer again, and the same flags on disk.
    EXPECT_EQ(subjectsOf(await(reader.listMessages(5))), subjectsOf(first));
    EXPECT_EQ(server.maildirFlags(), flagsBefore);
    EXPECT_FALSE(server.log().contains("expunged=1"));
}

TEST_F(ImapMailBackendTest, OlderUnreadMailBeyondTheWindowIsNotScanned) {
    QList<DovecotServer::Message> messages;
    for (int i = 1; i <= 3; ++i) messages << mail(QStringLiteral("old unread %1").arg(i), dateOf(i), false);
    // These 15 fill the window of 3 x 5 for a limit of 5. A limit of 6 widens it to 18, which is
    // the whole mailbox, so the three unread ones appear.
    for (int i = 1; i <= 15; ++i) messages << mail(QStringLiteral("read %1").arg(i), dateOf(5 + i), true);
    start(messages);
    ImapMailApp app;
    auto reader = backend(app, addAccount(app, server.tlsPort()));
    EXPECT_TRUE(await(reader.listMessages(5)).isEmpty());
    // With a window that reaches them, they come back.
    EXPECT_EQ(await(reader.listMessages(6)).size(), 3);
}

TEST_F(ImapMailBackendTest, ConvertsHeadersBodiesAndIds) {
    // A snippet keeps at most 280 characters of the text: this one is exactly that long and stays
    // whole, while the next has 281 and is cut to 280 with three dots added.
    const QString exactly280 = QString(279, u'a') + u'b';
    const QString longer = QString(280, u'c') + u'd';
    QList<DovecotServer::Message> messages{
        {DovecotServer::message("  Bob Smith  <bob@example.com>", "Alice <alice@example.com>, carol@example.com",
                                "=?UTF-8?Q?Caf=C3=A9_menu?=", dateOf(1), "  Body with spaces  "),
         false},
        {DovecotServer::message(QString(), QString(), QString(), QString(), exactly280), false},
        {DovecotServer::message("\"   \" <quiet@example.com>", "bob@example.com", "Long", dateOf(2), longer), false},
        {"From: x@example.com\r\nSubject: Parts\r\nDate: " + dateOf(3).toUtf8() +
             "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=BB\r\n\r\n--BB\r\n"
             "Content-Type: text/html\r\n\r\n<p>html</p>\r\n--BB\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\nPlain =E9t=E9\r\n--BB--\r\n",
         false},
    };
    start(messages);
    ImapMailApp app;
    const ImapAccount account = addAccount(app, server.tlsPort());
    auto out = await(backend(app, account).listMessages(10));
    ASSERT_EQ(out.size(), 4);
    // Newest first; the dateless message counts as now (2030).
    const GmailMessage &dateless = out[0];
    // The id ends in the message's number in the mailbox, where it was seeded second, not in its
    // place in the result.
    EXPECT_EQ(dateless.id, "imap_" + account.id + "_2");
    EXPECT_EQ(dateless.threadId, dateless.id);
    EXPECT_EQ(dateless.from, "(unknown sender)");
    // With no To header the account's own address stands in.
    EXPECT_EQ(dateless.to, "alice@example.com");
    EXPECT_EQ(dateless.subject, "(no subject)");
    EXPECT_EQ(dateless.snippet, exactly280);
    EXPECT_EQ(dateless.receivedAt, QDateTime(QDate(2030, 1, 1), QTime(12, 0)));

    const GmailMessage &parts = out[1];
    // The plain part is used although the HTML one comes first, and =E9 is decoded through the
    // part's ISO-8859-1 charset to é.
    EXPECT_EQ(parts.snippet, QString::fromUtf8("Plain \xC3\xA9t\xC3\xA9"));

    const GmailMessage &quiet = out[2];
    // A name made of blanks counts as none, which leaves the bare address.
    EXPECT_EQ(quiet.from, "quiet@example.com");
    EXPECT_EQ(quiet.snippet, QString(280, u'c') + "...");

    const GmailMessage &bob = out[3];
    EXPECT_EQ(bob.id, "imap_" + account.id + "_1");
    EXPECT_EQ(bob.from, "Bob Smith <bob@example.com>");
    // Only the first of the two recipients is kept.
    EXPECT_EQ(bob.to, "Alice <alice@example.com>");
    EXPECT_EQ(bob.subject, QString::fromUtf8("Caf\xC3\xA9 menu"));
    EXPECT_EQ(bob.snippet, "Body with spaces");
    // The header says 09:00 UTC and the result is in local time, so the expectation is converted
    // too and holds in any time zone.
    EXPECT_EQ(bob.receivedAt, QDateTime(QDate(2026, 11, 1), QTime(9, 0), Qt::UTC).toLocalTime());
}

TEST_F(ImapMailBackendTest, TwoAccountsGiveDistinctIdsForTheSameMessage) {
    start({mail("one", dateOf(1), false)});
    ImapMailApp app;
    // Both accounts read the same mailbox, so the message number is 1 in both ids and only the
    // account id within them differs.
    const auto a = await(backend(app, addAccount(app, server.tlsPort())).listMessages(1));
    const auto b = await(backend(app, addAccount(app, server.starttlsPort(), false)).listMessages(1));
    ASSERT_EQ(a.size(), 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_NE(a[0].id, b[0].id);
    EXPECT_TRUE(a[0].id.endsWith("_1"));
    EXPECT_TRUE(b[0].id.endsWith("_1"));
}

TEST_F(ImapMailBackendTest, WithoutSslTheConnectionIsUpgradedWithStarttls) {
    start({mail("secret", dateOf(1), false)});
    ImapMailApp app;
    const auto out = await(backend(app, addAccount(app, server.starttlsPort(), false)).listMessages(5));
    EXPECT_EQ(subjectsOf(out), QStringList{"secret"});
    // The login went over TLS.
    const QStringList logins = server.log().split('\n').filter("Login: user=<alice>");
    // Exactly one login is expected, so the TLS mark checked next belongs to this fetch.
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].contains(", TLS")) << logins[0].toStdString();
}

TEST_F(ImapMailBackendTest, AServerWithoutStarttlsIsRefusedBeforeLoggingIn) {
    start({mail("secret", dateOf(1), false)});
    ImapMailApp app;
    LogCapture logs;
    const ImapAccount account = addAccount(app, server.plainOnlyPort(), false, server.plainOnlyHost());
    // The refusal does not reach the caller as an error: the list is empty, and the log names the
    // account and the reason.
    EXPECT_TRUE(await(backend(app, account).listMessages(5)).isEmpty());
    EXPECT_TRUE(logs.containsPart("[ImapBackend] IMAP fetch failed for account " + account.id + ": "));
    EXPECT_TRUE(logs.containsPart("STARTTLS"));
    EXPECT_TRUE(logs.containsPart("IMAP fetch trace"));
    // The server would have taken a plain login; none was tried.
    EXPECT_FALSE(server.log().contains("Login:")) << server.log().toStdString();
    // A trace of the exchange goes to the log, so the password has to be shown absent from it.
    EXPECT_FALSE(logs.containsPart(server.password()));
}

TEST_F(ImapMailBackendTest, AServerCertificateFromAnotherAuthorityIsRefused) {
    struct Case {
        const char *name;
        bool useSsl;
    };
    for (const Case c : {Case{"implicit TLS", true}, Case{"STARTTLS", false}}) {
        SCOPED_TRACE(c.name);
        // The port is 0 until the server runs, so the first case starts it and the second reuses
        // it; the server log checked after the loop then covers both.
        if (server.tlsPort() == 0) start({mail("secret", dateOf(1), false)});
        ImapMailApp app;
        LogCapture logs;
        const ImapAccount account = addAccount(app, c.useSsl ? server.tlsPort() : server.starttlsPort(), c.useSsl);
        // The server is the same as elsewhere; what changes is the authority file the client
        // checks its certificate against.
        EXPECT_TRUE(await(backend(app, account, server.otherCaFile()).listMessages(5)).isEmpty());
        EXPECT_TRUE(logs.containsPart("certificate")) << logs.lines().join('\n').toStdString();
        await(app.accounts().remove(account.id));
    }
    EXPECT_FALSE(server.log().contains("Login:"));
}

TEST_F(ImapMailBackendTest, AWrongPasswordIsAnEmptyListAndAWarning) {
    start({mail("secret", dateOf(1), false)});
    ImapMailApp app;
    LogCapture logs;
    // Address, port and authority are all right here, so the login is the step that fails.
    const ImapAccount account = addAccount(app, server.tlsPort(), true, "127.0.0.1", QStringLiteral("not it"));
    EXPECT_TRUE(await(backend(app, account).listMessages(5)).isEmpty());
    EXPECT_TRUE(logs.containsPart("IMAP fetch failed for account " + account.id +
                                  ": the server refused the user name or password"))
        << logs.lines().join('\n').toStdString();
    EXPECT_FALSE(logs.containsPart("not it"));
}

TEST_F(ImapMailBackendTest, WithoutAStoredPasswordNothingIsConnected) {
    // A listener that counts connections stands in for the server.
    QTcpServer listener;
    // Port 0 lets the system pick a free one.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++connections; });

    ImapMailApp app;
    for (const char *password : std::initializer_list<const char *>{"", nullptr}) {
        LogCapture logs;
        // The account is added with a password, which is then overwritten with an empty one or
        // removed; both must count as no password.
        const ImapAccount account = addAccount(app, listener.serverPort(), true, "127.0.0.1", QString("x"));
        auto &secure = app.container.read(secureStorageProvider);
        if (password) await(secure.write(account.passwordRefId(), password));
        else await(secure.remove(account.passwordRefId()));
        EXPECT_TRUE(await(backend(app, account).listMessages(5)).isEmpty());
        EXPECT_TRUE(logs.containsPart("[ImapBackend] No password stored for account " + account.id +
                                      " \u2014 skipping."))
            << logs.lines().join('\n').toStdString();
        // A connection would be announced through the event loop, so pending events run before the
        // count is checked.
        drainEvents();
    }
    EXPECT_EQ(connections, 0);
}

TEST(ImapMailConversion, AddressesAndSnippets) {
    struct AddressCase {
        QString name, address, expected;
    };
    for (const auto &c : {AddressCase{"  Bob  ", "b@x", "Bob <b@x>"}, AddressCase{"   ", "b@x", "b@x"},
                          AddressCase{"", "b@x", "b@x"}})
        EXPECT_EQ(ImapMailBackend::formatAddress({c.name, c.address}), c.expected) << c.name.toStdString();

    EXPECT_EQ(ImapMailBackend::snippetOf("  short  "), "short");
    // Blanks are trimmed before the length is judged: 280 characters with a trailing space are 279
    // without it, so no dots are added.
    EXPECT_EQ(ImapMailBackend::snippetOf(QString(279, u'x') + ' '), QString(279, u'x'));
    // This text has 285 characters; the cut at 280 leaves 279 x and one space, and that space goes
    // before the dots are added.
    EXPECT_EQ(ImapMailBackend::snippetOf(QString(279, u'x') + "  tail"), QString(279, u'x') + "...");

    ImapAccount account;
    account.id = "acc";
    account.email = "me@x";
    ImapFetchedMessage m;
    m.flags = {"\\Answered"};
    const QDateTime now(QDate(2030, 1, 1), QTime(0, 0));
    // Being answered does not make a message read; of the flags tried here only \Seen does.
    EXPECT_TRUE(ImapMailBackend::toGmailMessage(m, account, now).unread);
    m.flags = {"\\Seen"};
    EXPECT_FALSE(ImapMailBackend::toGmailMessage(m, account, now).unread);
    m.flags = {};
    EXPECT_TRUE(ImapMailBackend::toGmailMessage(m, account, now).unread);
    // Without a UID or sequence number, the date names the message.
    EXPECT_EQ(ImapMailBackend::toGmailMessage(m, account, now).id, "imap_acc_" + QString::number(now.toMSecsSinceEpoch()));
    m.sequence = 7;
    EXPECT_EQ(ImapMailBackend::toGmailMessage(m, account, now).id, "imap_acc_7");
    m.uid = 42;
    // The UID wins over the sequence number, which is still 7 here.
    EXPECT_EQ(ImapMailBackend::toGmailMessage(m, account, now).id, "imap_acc_42");
}

} // namespace imap_mail_test
