#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvanell::test {

// A real Dovecot IMAP server (Debian's dovecot-imapd, installed by
// scripts/setup) on loopback, run in the foreground as a child process from a
// configuration written into a temporary folder. It has:
// - a certificate for "localhost" and 127.0.0.1 issued by a test CA made with
//   openssl at start (`caFile`), and a second, unrelated CA (`otherCaFile`);
// - an implicit-TLS port and a STARTTLS port on 127.0.0.1;
// - a port on 127.0.0.2 that offers no TLS at all and accepts plain logins
//   (`plainOnlyHost`/`plainOnlyPort`);
// - one user (`user`/`password`, passwd-file) with a maildir inbox.
// Works as root (mail runs as "nobody") and as an ordinary user. Everything
// ends with the object.
class DovecotServer {
public:
    struct Message {
        QByteArray raw;     // the message as sent (CRLF line ends)
        bool seen = false;  // the "\Seen" flag
    };

    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Writes the messages into the inbox in this order (sequence numbers and
    // UIDs follow it). Call before `start`.
    void seed(const QList<Message> &messages);
    // Makes the certificates, writes the configuration, starts the server and
    // waits until it listens.
    bool start();
    QString errorText() const { return m_error; }

    QString caFile() const;
    QString otherCaFile() const;
    QString user() const { return QStringLiteral("alice"); }
    QString password() const { return QStringLiteral("s3cret pass\u00e9"); }
    quint16 tlsPort() const { return m_tlsPort; }
    quint16 starttlsPort() const { return m_starttlsPort; }
    QString plainOnlyHost() const { return QStringLiteral("127.0.0.2"); }
    quint16 plainOnlyPort() const { return m_plainPort; }

    // The flags of each inbox message in seeding order, from the maildir file
    // names ("S" for seen and so on).
    QStringList maildirFlags() const;
    // The server's log so far.
    QString log() const;

    // A message with these headers and body (as given, no line end added);
    // a null header is left out.
    static QByteArray message(const QString &from, const QString &to, const QString &subject, const QString &date,
                              const QString &body);

private:
    bool run(const QString &program, const QStringList &args);
    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }
    QString maildir() const { return path(QStringLiteral("mail/alice")); }

    QTemporaryDir m_dir;
    QProcess m_process;
    QList<Message> m_messages;
    quint16 m_tlsPort = 0;
    quint16 m_starttlsPort = 0;
    quint16 m_plainPort = 0;
    QString m_error;
};

} // namespace corvanell::test
