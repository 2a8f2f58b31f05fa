/*
 * Checks that one instance per user owns the local socket and that later starts hand it their
 * links. Several SingleInstance objects in one process play the separate starts: the first claim
 * of a name succeeds, a further one returns false, and that instance then forwards. DeepLinkSource
 * passes on what the first receives and also finds a link among program arguments. Other tests
 * look at where the default name lies and who can reach the socket; they set up the environment
 * before asking for that name, since it is derived from it.
 */
#include "core/platform/deep_link_source.h"
#include "core/platform/single_instance.h"

#include "support/async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QUuid>
#include <cstring>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace single_instance_test {

using namespace corvanell;

namespace {
// A random id per call keeps tests, parallel runs and an installed application off each other's
// sockets.
QString uniqueName() { return QStringLiteral("corvanell-test-") + QUuid::createUuid().toString(QUuid::Id128); }
} // namespace

TEST(SingleInstance, SecondProcessHandsItsLinkToTheFirst) {
    const QString name = uniqueName();
    SingleInstance first;
    ASSERT_TRUE(first.claim(name));
    DeepLinkSource source;
    // The source follows and the handlers are connected before anything is forwarded, so the link
    // arrives as a signal instead of being kept for later.
    source.follow(first);
    QList<QUrl> received;
    QObject::connect(&source, &DeepLinkSource::linkReceived, [&](const QUrl &u) { received << u; });
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    SingleInstance second;
    EXPECT_FALSE(second.claim(name));
    const QString link = QStringLiteral("corvanell://auth-callback?token_hash=abc%2B1&type=signup");
    // Of the four arguments only the corvanell link is expected to arrive; the program name, the
    // flag and the https address are passed over.
    EXPECT_EQ(second.forwardAndExit({QStringLiteral("corvanell"), QStringLiteral("--flag"), link,
                                     QStringLiteral("https://example.com/")}),
              0);

    ASSERT_TRUE(test::spinUntil([&] { return received.size() == 1 && activations == 1; }));
    EXPECT_EQ(received.first(), QUrl(link));
    // The encoded forms are compared as well, because the token's "%2B" must survive the trip: as
    // a bare plus sign it could be read as a space.
    EXPECT_EQ(received.first().toEncoded(), QUrl(link).toEncoded());
}

TEST(SingleInstance, LinksBeforeAnyListenerWaitAndLeftoverSocketIsTakenOver) {
    const QString name = uniqueName();
    {
        SingleInstance first;
        ASSERT_TRUE(first.claim(name));
        SingleInstance second;
        ASSERT_FALSE(second.claim(name));
        ASSERT_TRUE(second.forward({QUrl(QStringLiteral("corvanell://auth-callback?token_hash=x&type=email"))}));
        ASSERT_TRUE(test::spinUntil([&] {
            // Nobody follows yet: the link waits.
            return first.takePendingLinks().size() == 1;
        }));
    }
    // The first instance is gone: the next one claims the name again.
    SingleInstance again;
    EXPECT_TRUE(again.claim(name));
    EXPECT_TRUE(again.isPrimary());
}

TEST(DeepLinkSource, InitialLinkComesFromTheArguments) {
    EXPECT_FALSE(DeepLinkSource::linkFromArguments({QStringLiteral("corvanell")}).has_value());
    EXPECT_FALSE(DeepLinkSource::linkFromArguments({QStringLiteral("corvanell"), QStringLiteral("https://a.b/")})
                     .has_value());
    // The flag in front must be skipped. In the link found, "auth-callback" stands between the
    // slashes and the question mark, which makes it the URL's host.
    const auto link = DeepLinkSource::linkFromArguments(
        {QStringLiteral("corvanell"), QStringLiteral("--verbose"),
         QStringLiteral("corvanell://auth-callback?token_hash=t&type=recovery")});
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->host(), QStringLiteral("auth-callback"));
    // Only the program name: the program itself is never taken for a link.
    EXPECT_FALSE(DeepLinkSource::linkFromArguments({QStringLiteral("corvanell://auth-callback")}).has_value());
}

namespace {

// Points XDG_RUNTIME_DIR (and USER, when given) elsewhere for one test.
class RuntimeEnv {
public:
    explicit RuntimeEnv(const QByteArray &runtimeDir) {
        // All three variables are saved although only one is changed here, so a test may unset the
        // user names itself. An unset variable is kept as nullopt, apart from one that is set but
        // empty.
        for (const char *name : {"XDG_RUNTIME_DIR", "USER", "USERNAME"})
            m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
    }
    ~RuntimeEnv() {
        // Variables that were unset are removed again, not left behind as empty ones.
        for (const auto &[name, value] : m_saved) {
            if (value) qputenv(name, *value);
            else qunsetenv(name);
        }
    }

private:
    QList<QPair<const char *, std::optional<QByteArray>>> m_saved;
};

// The name every earlier build listened on, in the shared temporary folder.
QString formerSharedName() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    // Sixteen hex digits are the first 8 bytes of the digest. The resulting name has no slash, so
    // QLocalServer places it in the temporary folder.
    const QByteArray id = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("corvanell-") + QString::fromLatin1(id);
}

} // namespace

TEST(SingleInstance, NameIsPerUserInThePrivateRuntimeFolder) {
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner));
    RuntimeEnv env(QFile::encodeName(runtime.path()));
    // With both user names gone, the expected name can only come from the folder and the numeric
    // user id: for user 1000 it ends in "/corvanell-1000".
    qunsetenv("USER");
    qunsetenv("USERNAME");
    const QString uid = QString::number(::geteuid());
    EXPECT_EQ(SingleInstance::defaultServerName(), runtime.path() + QStringLiteral("/corvanell-") + uid);

    // A runtime folder others may enter is not used; our own private folder is.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                          QFileDevice::ReadOther));
    // The folder now has mode 0705, and the name is asked for again to see that the choice follows
    // the current permissions.
    const QString fallback = SingleInstance::defaultServerName();
    EXPECT_FALSE(fallback.startsWith(runtime.path()));
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/corvanell-") + uid));
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place would be judged by its
    // own mode and fail the check for 0700.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, AListenerAtTheFormerSharedNameGetsNoLink) {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    RuntimeEnv env(QFile::encodeName(runtime.path()));
    QLocalServer squatter;
    // A socket file left by an aborted run would make listen() fail.
    QLocalServer::removeServer(formerSharedName());
    ASSERT_TRUE(squatter.listen(formerSharedName()));
    int squatterConnections = 0;
    QObject::connect(&squatter, &QLocalServer::newConnection, [&] { ++squatterConnections; });

    SingleInstance app;
    EXPECT_TRUE(app.claim(SingleInstance::defaultServerName()));
    EXPECT_TRUE(app.isPrimary());
    // New connections are reported through the event loop; without this call the counter would be
    // zero even if the app had connected.
    QCoreApplication::processEvents();
    EXPECT_EQ(squatterConnections, 0);
}

// Another local user listens at the very name (as root the test can be that
// user: the helper binds, drops to "nobody" and listens). It is never
// trusted: the app claims the name and runs, and a link from a second start
// of the same user's app reaches only the same user's app.
TEST(SingleInstance, ASocketHeldByAnotherUserIsNeverTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    RuntimeEnv env(QFile::encodeName(runtime.path()));
    const QString name = SingleInstance::defaultServerName();
    // Where the socket of that name lives (a bare name is in the temporary folder).
    const QByteArray path = QFile::encodeName(name.startsWith(u'/') ? name : QDir::tempPath() + u'/' + name);
    QLocalServer::removeServer(name);

    int received[2];  // what the other user's listener is sent
    int stop[2];      // closed by the test to end the listener
    // Both pipes exist before the fork so that each process inherits them; each then closes the
    // ends it does not use, which is what makes end-of-file and hang-up detectable.
    ASSERT_EQ(::pipe(received), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // System calls only: the parent has threads.
        ::close(received[0]);
        ::close(stop[1]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The extra byte copies the terminating null.
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()) + 1);
        // Binding happens while still root, as only the folder's owner may enter it. Each failing
        // step exits with its own code, which the parent prints.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) ::_exit(2);
        ::chmod(path.constData(), 0777);
        // The user id goes last: once it is dropped, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        // Linux reports a listening socket's peer credentials as of listen(), so this call has to
        // follow the change of user.
        if (::listen(fd, 8) != 0) ::_exit(4);
        const char ready = 'r';
        if (::write(received[1], &ready, 1) != 1) ::_exit(5);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) ::_exit(6);
            // Connections come before the stop signal, and "continue" polls again, so those still
            // queued are read and relayed before the child exits.
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(fd, nullptr, nullptr);
                char buf[512];
                ssize_t n;
                while (c >= 0 && (n = ::read(c, buf, sizeof buf)) > 0)
                    if (::write(received[1], buf, size_t(n)) != n) ::_exit(7);
                if (c >= 0) ::close(c);
                continue;
            }
            // Closing the pipe's other end raises POLLHUP without POLLIN, so any event counts
            // here.
            if (fds[1].revents) ::_exit(0);
        }
    }
    ::close(received[1]);
    ::close(stop[0]);
    char ready = 0;
    // Waits until the child listens. If the child exited early, the read returns 0 because no
    // writer is left, and the test fails instead of hanging.
    ASSERT_EQ(::read(received[0], &ready, 1), 1);

    SingleInstance first;
    EXPECT_TRUE(first.claim(name));
    EXPECT_TRUE(first.isPrimary());
    QList<QUrl> links;
    QObject::connect(&first, &SingleInstance::linkReceived, [&](const QUrl &u) { links << u; });

    SingleInstance second;
    EXPECT_FALSE(second.claim(name));
    const QUrl link(QStringLiteral("corvanell://auth-callback?token_hash=secret&type=recovery"));
    EXPECT_TRUE(second.forward({link}));
    EXPECT_TRUE(test::spinUntil([&] { return links.size() == 1; }));
    EXPECT_EQ(links.value(0), link);

    ::close(stop[1]);
    int status = 0;
    // Closing the stop pipe above woke the child's poll; exit code 0 means it went through every
    // step and left by the regular way.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // With the child gone the pipe has no writer, so the loop below ends at end-of-file. Whatever
    // follows the ready byte is data the other user's listener was sent.
    QByteArray leaked;
    char buf[512];
    ssize_t n;
    while ((n = ::read(received[0], buf, sizeof buf)) > 0) leaked.append(buf, n);
    ::close(received[0]);
    EXPECT_TRUE(leaked.isEmpty()) << leaked.toStdString();
}

// Outside a private folder the socket itself is the user's alone; inside one
// the folder keeps others out. Either way a second instance finds the first.
TEST(SingleInstance, TheSocketIsReachableByItsUserAlone) {
    QTemporaryDir shared;
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::ExeOther));
    QTemporaryDir own;
    ASSERT_TRUE(QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    for (const QString &folder : {shared.path(), own.path()}) {
        SCOPED_TRACE(folder.toStdString());
        const QString name = folder + QStringLiteral("/corvanell-test");
        SingleInstance first;
        ASSERT_TRUE(first.claim(name));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
        struct stat dir {};
        // The mask 077 picks the group and other bits. The shared folder's 0705 leaves 05, so the
        // socket itself must have none; the private folder's 0700 leaves 0, and the socket's own
        // bits no longer matter.
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &dir), 0);
        // Others reach it through neither the folder nor the socket.
        EXPECT_TRUE((dir.st_mode & 077) == 0 || (st.st_mode & 077) == 0) << std::oct << dir.st_mode << " " << st.st_mode;
        SingleInstance second;
        EXPECT_FALSE(second.claim(name));
    }
}

} // namespace single_instance_test
