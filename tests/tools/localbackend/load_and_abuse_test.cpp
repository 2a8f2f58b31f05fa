/*
 * Puts the in-process backend under load and unusual input, and checks its limits on connections,
 * idle time and buffered bytes, its log text, its file modes and its handling of tokens. Raw
 * sockets are used where the exact bytes and their order matter, and the shared fixture's HTTP
 * calls where they don't. The load tests lower the limits through configure before the server
 * starts, so four sockets or two uploads are enough to reach them. The file mode test builds its
 * own servers, since it must prepare the folder before the first start.
 */
#include "local_backend_fixture.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUuid>
#include <sys/stat.h>

namespace corvanell::test::load_and_abuse_test {
namespace {

// A raw client on loopback: what it sent, and every status it was answered.
class RawClient {
public:
    // Returns before the connection is up; QTcpSocket buffers what is written meanwhile and sends
    // it once connected.
    explicit RawClient(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    QList<int> statuses() const {
        QList<int> out;
        // Scans everything received so far, so the list is cumulative: after a 404 and then a 200
        // it is {404, 200}, not just the newest status.
        static const QRegularExpression status(QStringLiteral("HTTP/1\\.1 (\\d{3}) "));
        auto it = status.globalMatch(QString::fromLatin1(received()));
        while (it.hasNext()) out << it.next().captured(1).toInt();
        return out;
    }
    QByteArray received() const {
        // readAll empties the socket, so the bytes are collected in a member; otherwise each poll
        // would lose what the previous one had read. The cast lets const methods do this.
        m_received += const_cast<QTcpSocket &>(socket).readAll();
        return m_received;
    }
    // Also true when the connection attempt failed, not only after the server closed it.
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket socket;

private:
    mutable QByteArray m_received;
};

class LoadTest : public LocalBackendTest {
protected:
    void configure(localbackend::LocalBackendServer::Options &options) override {
        options.maxConnections = 4;
        options.idleTimeout = std::chrono::milliseconds(300);
        // 256 * 1024 is 262144 bytes, which the stalled upload test relies on for its sizes.
        options.maxBufferedBytes = 256 * 1024;
    }
    quint16 port() const { return server->port(); }
};

} // namespace

TEST_F(LoadTest, PipelinedBurstIsAnsweredInOrderWhileAnotherClientIsServed) {
    QStringList handled;
    QObject::connect(server.get(), &localbackend::LocalBackendServer::logLine,
                     [&](const QString &line) { handled << line; });
    // 200 requests in one write, alternating two answers (404 and 401).
    constexpr int kBurst = 200;
    QByteArray burst;
    // Even numbers ask for an unknown path (404), odd ones for a table without a key (401), so two
    // swapped neighbours would show up in the final check.
    for (int i = 0; i < kBurst; ++i)
        burst += i % 2 ? QByteArray("GET /rest/v1/agents HTTP/1.1\r\nHost: x\r\n\r\n")
                       : "GET /nowhere/" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // Both clients are known to the server before the burst.
    RawClient pipelining(port());
    RawClient other(port());
    // This warm-up answer stays in each client's list, which is why later checks expect a leading
    // 404 and kBurst + 1 statuses.
    for (RawClient *client : {&pipelining, &other}) {
        client->socket.write("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(spinUntil([&] { return client->statuses() == QList<int>{404}; }));
    }
    // Drops the warm-up lines, so that an index in the list counts from the burst onwards.
    handled.clear();
    // The burst reaches the server first, the other client's request after it.
    pipelining.socket.write(burst);
    // Flushing hands the bytes to the system now instead of on a later event loop turn, which
    // fixes the order of the two clients' writes.
    ASSERT_TRUE(pipelining.socket.flush());
    other.socket.write("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(other.socket.flush());
    ASSERT_TRUE(spinUntil([&] { return other.statuses() == (QList<int>{404, 200}); }));
    ASSERT_TRUE(spinUntil([&] { return pipelining.statuses().size() == kBurst + 1; }, 20000));

    // The other client came in while the burst was still being answered.
    const qsizetype healthAt = handled.indexOf(QStringLiteral("[INFO] [LocalBackend] GET /health 200"));
    ASSERT_GE(healthAt, 0);
    // With a burst of 200, the health line must have fewer than 100 log lines before it. Answering
    // the whole burst first would put it at index 200.
    EXPECT_LT(healthAt, kBurst / 2) << "served after " << healthAt << " burst answers";
    // Every burst answer, in the order asked.
    const QList<int> statuses = pipelining.statuses().mid(1);
    // The warm-up status was cut off by mid(1), so index 0 is the burst's first request (404) and
    // index 199 its last (401).
    for (int i = 0; i < kBurst; ++i) EXPECT_EQ(statuses[i], i % 2 ? 401 : 404) << i;
}

TEST_F(LoadTest, ConnectionCapIdleTimeOutAndBareLineFeeds) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(port()));
        // Waits for each connection in turn, so that all four slots are taken before the fifth
        // client comes.
        ASSERT_TRUE(spinUntil([&] { return idle.back()->socket.state() == QAbstractSocket::ConnectedState; }));
    }
    // One half-sent request among them: it never completes, and is dropped too.
    idle.front()->socket.write("GET /health HTTP/1.1\n");

    // The fifth client is over the cap of 4 and expects a 503 without having sent anything. It has
    // to arrive while the other four are still open, within their 300 ms idle time.
    RawClient refused(port());
    ASSERT_TRUE(spinUntil([&] { return refused.closed(); }));
    EXPECT_EQ(refused.statuses(), QList<int>{503});

    // Silent connections are closed; then everyone is served again.
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto &c) { return c->closed(); });
    }));
    RawClient bareLineFeeds(port());
    // Lines end in a bare line feed here, and two requests share one write. Only the second asks
    // to close, so once the socket is closed both answers must have come.
    bareLineFeeds.socket.write("GET /health HTTP/1.1\nHost: x\n\nGET /health HTTP/1.1\nConnection: close\n\n");
    ASSERT_TRUE(spinUntil([&] { return bareLineFeeds.closed(); }));
    EXPECT_EQ(bareLineFeeds.statuses(), (QList<int>{200, 200}));
}

TEST_F(LoadTest, StalledUploadsHoldNoMoreThanTheBufferCap) {
    // Two uploads stall part-way; together they would pass the cap, so one
    // of them is refused and closed.
    const QByteArray head = "POST /rest/v1/agents HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n";
    RawClient first(port());
    RawClient second(port());
    // Two bodies of 150000 bytes make 300000, above the cap of 262144, while one full upload of
    // 200000 plus its head stays below it.
    first.socket.write(head + QByteArray(150000, 'a'));
    second.socket.write(head + QByteArray(150000, 'b'));
    ASSERT_TRUE(spinUntil([&] { return first.closed() || second.closed(); }));
    // Which upload loses is not fixed, so the roles are taken from what happened.
    RawClient &refused = first.closed() ? first : second;
    RawClient &kept = first.closed() ? second : first;
    EXPECT_EQ(refused.statuses(), QList<int>{503});
    EXPECT_FALSE(kept.closed());
    // The other one completes and is answered (no API key: 401).
    kept.socket.write(QByteArray(50000, 'a'));
    ASSERT_TRUE(spinUntil([&] { return kept.statuses() == QList<int>{401}; }));
}

TEST_F(LocalBackendTest, ADeletedUsersTokenOpensNoTable) {
    const QJsonObject session = newSession("gone@example.com");
    Headers as;
    as.bearer = accessOf(session);
    // Shows that the token works beforehand, so the 403 answers below come from the missing user
    // and not from a bad token.
    ASSERT_EQ(call("GET", "/rest/v1/agents", {}, as).status, 200);
    {
        // A unique connection name keeps this second connection apart from others in Qt's
        // process-wide registry, such as any the server holds.
        const QString name = QUuid::createUuid().toString();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(dataPath()).filePath(localbackend::LocalBackendServer::databaseFileName));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM users WHERE id = ?"));
        q.addBindValue(userIdOf(session));
        ASSERT_TRUE(q.exec());
        db.close();
        // removeDatabase expects no QSqlDatabase handle to remain on the connection, so db is
        // replaced by an empty one first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("DELETE")}) {
        const BackendReply r = call(method, "/rest/v1/agents?id=eq.x", {}, as);
        EXPECT_EQ(r.status, 403) << method.toStdString();
        EXPECT_EQ(r.errorCode(), "user_not_found");
    }
    const BackendReply upsert = call("POST", "/rest/v1/agents", R"({"id":"a"})", as);
    EXPECT_EQ(upsert.status, 403);
}

TEST_F(LocalBackendTest, ControlCharactersNeverReachTheLog) {
    QStringList lines;
    QObject::connect(server.get(), &localbackend::LocalBackendServer::logLine,
                     [&](const QString &line) { lines << line; });
    // Covers escape, bell, delete and U+009B, a control character above the ASCII range, placed
    // before the @, inside the domain and at the end.
    for (const QString &email : {QStringLiteral("a\x1b[2J@example.com"), QStringLiteral("a@exa\x07mple.com"),
                                 QStringLiteral("a@example.com\x7f"), QStringLiteral("a\u009b31m@example.com")}) {
        const BackendReply r = signUp(email);
        EXPECT_EQ(r.status, 400) << r.body.toStdString();
        EXPECT_EQ(r.errorCode(), "validation_failed");
    }
    // A refused sign-up must not have issued a link either.
    EXPECT_TRUE(links.isEmpty());
    // The path percent-decodes to real escape and bell characters; the log is expected to show
    // them as the visible text \x1b and \x07.
    call("GET", "/%1B]0;owned%07%1B[31mred");
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        for (const QChar c : line) EXPECT_NE(c.category(), QChar::Other_Control) << line.toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("/\\x1b]0;owned\\x07\\x1b[31mred"))) << lines.last().toStdString();
}

TEST(LocalBackendFiles, DataFolderAndFilesArePrivateEvenWhenTheFolderWasMadeFirst) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    ASSERT_TRUE(QDir().mkpath(data));
    // Sets the mode explicitly, because the one mkpath gives depends on the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    auto mode = [](const QString &path) {
        struct stat st {};
        // lstat reports on a symbolic link itself rather than its target; the mask below keeps the
        // permission bits and drops the file type.
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    };
    localbackend::LocalBackendServer::Options options;
    options.dataDir = data;
    options.passwordIterations = 1000;
    {
        // Lives in its own block so that it is destroyed before the second server opens the
        // folder. The files are checked while it still runs, because SQLite normally removes the
        // -wal and -shm files when the last connection closes.
        localbackend::LocalBackendServer server(options);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        EXPECT_EQ(mode(data), 0700u);
        const QStringList files = QDir(data).entryList(QDir::Files);
        EXPECT_TRUE(files.contains("localbackend.sqlite-wal")) << files.join(' ').toStdString();
        EXPECT_TRUE(files.contains("localbackend.sqlite-shm"));
        EXPECT_TRUE(files.contains("jwt_secret"));
        for (const QString &file : files) EXPECT_EQ(mode(QDir(data).filePath(file)), 0600u) << file.toStdString();
    }
    // Files left wider by an older run are narrowed on the next start.
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(data).filePath("localbackend.sqlite")).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    localbackend::LocalBackendServer again(options);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(mode(data), 0700u);
    EXPECT_EQ(mode(QDir(data).filePath("localbackend.sqlite")), 0600u);
}

} // namespace corvanell::test::load_and_abuse_test

namespace corvanell::test::load_and_abuse_test {

TEST_F(LocalBackendTest, AHugeExpiryIsFarAheadNotExpired) {
    const QJsonObject session = newSession("far@example.com");
    // Neither value fits a 64-bit integer: 1e300 is far too large, and 18446744073709551615.0
    // rounds to 2^64 as a double. A conversion that wrapped or turned negative would make the
    // token look expired.
    for (const double exp : {1e300, 18446744073709551615.0}) {
        Headers as;
        as.bearer = serverCodec().sign(QJsonObject{
            {"sub", userIdOf(session)}, {"role", "authenticated"}, {"exp", exp}, {"email", "far@example.com"}});
        const BackendReply r = call("GET", "/auth/v1/user", {}, as);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
    }
}

} // namespace corvanell::test::load_and_abuse_test
