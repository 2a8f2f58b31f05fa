#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QUrl>

namespace corvanell {

// Keeps one running app per user. The first process claims a local socket;
// a later one (started by the desktop with a link) hands its links to the
// first and exits:
//   SingleInstance instance;
//   if (!instance.claim(SingleInstance::defaultServerName()))
//       return instance.forwardAndExit(QCoreApplication::arguments());
// The socket lives in the user's runtime folder (XDG_RUNTIME_DIR, 0700) and
// both ends check that the other runs as the same user (SO_PEERCRED): a
// socket held by anybody else is never trusted, and the app then starts as
// the running instance itself.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<runtime folder>/corvanell-<uid>": one instance per user. The runtime
    // folder is XDG_RUNTIME_DIR when it is ours and private, else a private
    // folder of ours in the temporary folder; empty when neither can be had
    // (the app then runs without the single-instance socket).
    static QString defaultServerName();

    // True when this process is now the running instance (it listens on
    // `serverName`, or cannot listen safely and runs on its own); false when
    // another instance of the same user already listens there.
    bool claim(const QString &serverName);
    bool isPrimary() const { return m_server.isListening(); }

    // Sends every "corvanell:" link among `arguments` to the running instance
    // (which also brings its window up); gives the process exit code.
    int forwardAndExit(const QStringList &arguments);
    // Sends these links; true when the running instance took them.
    bool forward(const QList<QUrl> &links);

    // Links that arrived while nobody listened to `linkReceived`.
    QList<QUrl> takePendingLinks();

    // Longest link accepted from another process.
    static constexpr qsizetype kMaxLinkLength = 8192;

Q_SIGNALS:
    void linkReceived(const QUrl &link);
    // Another process asked for the window (with or without links).
    void activationRequested();

private:
    void onNewConnection();

    QString m_serverName;
    QLocalServer m_server;
    QList<QUrl> m_pending;
};

} // namespace corvanell
