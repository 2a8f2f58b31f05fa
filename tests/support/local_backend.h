#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace corvanell::test {

// The project's local backend (tools/localbackend) as a child process on a
// system-chosen loopback port with a throw-away data folder. It prints
// "url=..." and "anon_key=..." first, then one line per e-mail it would have
// sent (the confirmation and recovery links).
class LocalBackend {
public:
    LocalBackend() = default;
    ~LocalBackend();
    LocalBackend(const LocalBackend &) = delete;
    LocalBackend &operator=(const LocalBackend &) = delete;

    // The built executable; empty when it is not there.
    static QString executable();

    // Starts the server and waits for its two first lines. Extra arguments
    // are passed on (e.g. {"--token-ttl", "5"}).
    bool start(const QStringList &extraArguments = {});
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorText() const { return m_error; }

    QString url() const { return m_url; }
    QString anonKey() const { return m_anonKey; }

    // Lines printed after the first two.
    QStringList laterLines();
    // The newest printed "corvanell://auth-callback?..." link of the given
    // type, waiting for it up to `timeoutMs`; empty when none came.
    QUrl waitForLink(const QString &type, int timeoutMs = 5000);

private:
    void readLines();

    QProcess m_process;
    QTemporaryDir m_dataDir;
    QByteArray m_buffer;
    QStringList m_lines;
    QString m_url;
    QString m_anonKey;
    QString m_error;
};

} // namespace corvanell::test
