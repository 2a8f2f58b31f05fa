/*
 * Builds a throwaway IMAP server: keys, mailbox and configuration are generated in one temporary
 * folder, and a child process then serves them. `seed` only keeps the messages in memory and
 * `start` writes them out, so `seed` has to come first. `start` goes from certificates to maildir,
 * file ownership, ports, configuration and process, as each stage uses the ones before; a failure
 * it detects leaves its reason in `m_error`. Afterwards flags and log are read from disk, not
 * asked of the server.
 */
#include "support/dovecot_server.h"

#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanell::test {

namespace {

// Binding to port 0 lets the kernel pick a free port; 0 is returned if that fails. The probe
// closes on return, which frees the number for the server.
quint16 freePort(const QHostAddress &address) {
    QTcpServer probe;
    if (!probe.listen(address, 0)) return 0;
    return probe.serverPort();
}

QString userName(uid_t uid) {
    const passwd *pw = getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Replaces earlier content, and counts a short write as a failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

} // namespace

DovecotServer::DovecotServer() {
    // With merged channels, the `readAll` in `start` also returns what the server prints to
    // stderr.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies takes the server with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// SIGTERM comes first so that the server can stop its own child processes; the kill follows only
// after ten seconds. This body runs before the members are destroyed, so the server is stopped
// before `m_dir` removes its folder.
DovecotServer::~DovecotServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString DovecotServer::caFile() const { return path(QStringLiteral("ca.crt")); }
QString DovecotServer::otherCaFile() const { return path(QStringLiteral("other-ca.crt")); }

QByteArray DovecotServer::message(const QString &from, const QString &to, const QString &subject, const QString &date,
                                  const QString &body) {
    QByteArray out;
    // Null and empty differ: a null subject leaves the header out, an empty one writes "Subject: "
    // with no value.
    if (!from.isNull()) out += "From: " + from.toUtf8() + "\r\n";
    if (!to.isNull()) out += "To: " + to.toUtf8() + "\r\n";
    if (!subject.isNull()) out += "Subject: " + subject.toUtf8() + "\r\n";
    if (!date.isNull()) out += "Date: " + date.toUtf8() + "\r\n";
    out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    out += body.toUtf8();
    return out;
}

void DovecotServer::seed(const QList<Message> &messages) { m_messages = messages; }

bool DovecotServer::run(const QString &program, const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // `waitForFinished` is also false when the program could not be started or took over a minute,
    // so these cases end here along with crashes and non-zero exit codes.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool DovecotServer::start() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server is usually in an sbin folder, which an ordinary user's PATH may lack, so the
    // folders are named.
    const QString dovecot = QStandardPaths::findExecutable(QStringLiteral("dovecot"), {"/usr/sbin", "/usr/bin"});
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (dovecot.isEmpty() || openssl.isEmpty()) {
        m_error = QStringLiteral("dovecot or openssl is not installed (run scripts/setup)");
        return false;
    }
    // The login and mail processes run as other users when started as root.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);

    // Certificates: a test CA, the server's certificate from it, another CA.
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // -x509 makes a self-signed certificate instead of a request. -nodes in `ecKey` leaves the key
    // without a passphrase, so nothing stops to ask for one.
    if (!run(openssl, QStringList{"req", "-x509"} + ecKey +
                          QStringList{"-keyout", path("ca.key"), "-out", caFile(), "-days", "2", "-subj",
                                      "/CN=Corvanell Test CA"}))
        return false;
    // This CA signs nothing else, so a client that trusts only it finds no valid chain for the
    // server's certificate.
    if (!run(openssl, QStringList{"req", "-x509"} + ecKey +
                          QStringList{"-keyout", path("other-ca.key"), "-out", otherCaFile(), "-days", "2", "-subj",
                                      "/CN=Unrelated Test CA"}))
        return false;
    if (!run(openssl, QStringList{"req"} + ecKey +
                          QStringList{"-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"}))
        return false;
    // Host name checks use these alternative names, so both loopback addresses are listed beside
    // localhost.
    writeFile(path("server.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2\n");
    if (!run(openssl, {"x509", "-req", "-in", path("server.csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
                       "-CAcreateserial", "-out", path("server.crt"), "-days", "2", "-extfile", path("server.ext")}))
        return false;

    // The inbox.
    for (const char *sub : {"cur", "new", "tmp"}) QDir().mkpath(maildir() + u'/' + QLatin1String(sub));
    QDir().mkpath(path("run"));
    QDir().mkpath(path("state"));
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        // Maildir keeps the flags in the file name, after ":2,". The leading number grows with the
        // index, so name order is seeding order: a seen first message becomes
        // 1000000000.M1P1.corvanell:2,S and an unseen second one 1000000001.M2P1.corvanell:2, with
        // nothing after the comma.
        const QString name = QStringLiteral("%1.M%2P1.corvanell:2,%3")
                                 .arg(1000000000 + i)
                                 .arg(i + 1)
                                 .arg(m_messages[i].seen ? QStringLiteral("S") : QString());
        if (!writeFile(maildir() + QStringLiteral("/cur/") + name, m_messages[i].raw)) {
            m_error = QStringLiteral("cannot write the maildir");
            return false;
        }
    }

    const bool root = ::geteuid() == 0;
    const passwd *nobody = root ? getpwnam("nobody") : nullptr;
    // The ids are copied at once because `userName` below calls getpwuid, which may overwrite the
    // record that getpwnam returned.
    const uid_t mailUid = nobody ? nobody->pw_uid : ::geteuid();
    const gid_t mailGid = nobody ? nobody->pw_gid : ::getegid();
    // The files were created by root; the mail user must own them, since changing a flag renames
    // the file.
    if (root) {
        const QStringList all = QStringList{maildir(), maildir() + "/cur", maildir() + "/new", maildir() + "/tmp",
                                            path("mail")} +
                                QDir(maildir() + "/cur").entryList(QDir::Files);
        for (const QString &entry : all) {
            // The folders are absolute paths but `entryList` gives bare file names, so a leading
            // slash tells them apart.
            const QString full = entry.startsWith(u'/') ? entry : maildir() + QStringLiteral("/cur/") + entry;
            if (::chown(QFile::encodeName(full).constData(), mailUid, mailGid) != 0) {
                m_error = QStringLiteral("cannot hand the maildir to the mail user");
                return false;
            }
        }
    }
    // The fields after the password stay empty because the static userdb in the configuration
    // supplies uid, gid and home.
    writeFile(path("users"), (user() + QStringLiteral(":{PLAIN}") + password() + QStringLiteral("::::::\n")).toUtf8());

    m_tlsPort = freePort(QHostAddress::LocalHost);
    m_starttlsPort = freePort(QHostAddress::LocalHost);
    m_plainPort = freePort(QHostAddress(plainOnlyHost()));
    if (!m_tlsPort || !m_starttlsPort || !m_plainPort || m_tlsPort == m_starttlsPort) {
        m_error = QStringLiteral("no free loopback port");
        return false;
    }
    // Only root can switch to other accounts, so an ordinary user's own name fills both login
    // settings.
    const QString self = userName(::geteuid());
    // `arg` fills %1 to %8, while %u is no place marker for it and reaches Dovecot, which puts in
    // the user name: mail/%u becomes mail/alice, the folder `maildir` returns. The empty chroot
    // settings are needed because an ordinary user cannot chroot.
    const QString config =
        QStringLiteral(
            "base_dir = %1/run\n"
            "state_dir = %1/state\n"
            "log_path = %1/dovecot.log\n"
            "protocols = imap\n"
            "listen = 127.0.0.1, 127.0.0.2\n"
            "default_login_user = %2\n"
            "default_internal_user = %3\n"
            "ssl = yes\n"
            "ssl_cert = <%1/server.crt\n"
            "ssl_key = <%1/server.key\n"
            "disable_plaintext_auth = yes\n"
            "auth_mechanisms = plain login\n"
            "auth_verbose = yes\n"
            "mail_location = maildir:%1/mail/%u\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1/users\n}\n"
            "userdb {\n  driver = static\n  args = uid=%4 gid=%5 home=%1/mail/%u\n}\n"
            "service imap-login {\n  chroot =\n"
            "  inet_listener imap {\n    address = 127.0.0.1\n    port = %6\n  }\n"
            "  inet_listener imaps {\n    address = 127.0.0.1\n    port = %7\n    ssl = yes\n  }\n"
            "  inet_listener plainonly {\n    address = 127.0.0.2\n    port = %8\n  }\n"
            "}\n"
            "service anvil {\n  chroot =\n}\n"
            // The plain-only address: no TLS offered, plain logins accepted.
            "local 127.0.0.2 {\n  ssl = no\n  disable_plaintext_auth = no\n}\n")
            .arg(m_dir.path(), root ? QStringLiteral("dovenull") : self, root ? QStringLiteral("dovecot") : self)
            .arg(mailUid)
            .arg(mailGid)
            .arg(m_starttlsPort)
            .arg(m_tlsPort)
            .arg(m_plainPort);
    writeFile(path("dovecot.conf"), config.toUtf8());

    // -F keeps the server in the foreground, so it remains this object's child and can be watched
    // and terminated through `m_process`.
    m_process.start(dovecot, {"-F", "-c", path("dovecot.conf")});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("dovecot did not start: ") + m_process.errorString();
        return false;
    }
    const auto listens = [](const QHostAddress &address, quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(address, port);
        return probe.waitForConnected(1000);
    };
    // A server that exits early, as on a configuration error, ends the wait at once instead of
    // using up the 20 seconds; the state is therefore checked again afterwards.
    const bool up = spinUntil(
        [&] {
            return m_process.state() != QProcess::Running ||
                   (listens(QHostAddress::LocalHost, m_tlsPort) && listens(QHostAddress::LocalHost, m_starttlsPort) &&
                    listens(QHostAddress(plainOnlyHost()), m_plainPort));
        },
        20000);
    if (!up || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("dovecot is not listening: ") + QString::fromLocal8Bit(m_process.readAll()) + log();
        return false;
    }
    return true;
}

QStringList DovecotServer::maildirFlags() const {
    // Both folders are read because a server moves messages from new to cur. Sorting the joined
    // list by name brings back the seeding order.
    QStringList names = QDir(maildir() + QStringLiteral("/cur")).entryList(QDir::Files) +
                        QDir(maildir() + QStringLiteral("/new")).entryList(QDir::Files);
    std::sort(names.begin(), names.end());
    QStringList out;
    for (const QString &name : names) {
        const qsizetype at = name.indexOf(QStringLiteral(":2,"));
        // A name without ":2," gives an empty string, so the list still has one entry per message.
        out << (at < 0 ? QString() : name.mid(at + 3));
    }
    return out;
}

// Empty while there is no log file yet, so it can be called at any time.
QString DovecotServer::log() const {
    QFile f(path(QStringLiteral("dovecot.log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace corvanell::test
