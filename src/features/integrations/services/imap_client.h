#pragma once

// The interface between the IMAP mail backend and the IMAP module
// (corvanell_imap.so), which holds the protocol client (libcurl) and the MIME
// decoder (GMime). Only Qt and the standard library here: the module builds
// against this header alone.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanell {

// Where and how to log in. There is no plain-text mode: with `implicitTls`
// false the client upgrades with STARTTLS and gives up when the server does
// not offer it. The server's certificate is always verified, against
// `caFile` when set, else the system's authorities.
struct ImapConnection {
    QString host;
    int port = 993;
    bool implicitTls = true;
    QString username;
    QString password;
    QString caFile;
    int connectTimeoutMs = 20000;
    // The longest wait for the server once logged in.
    int replyTimeoutMs = 60000;
};

struct ImapMailboxAddress {
    QString name;     // the personal name, decoded; may be empty
    QString address;  // the bare address
};

// One message as fetched: what the server said about it and its decoded
// headers and text.
struct ImapFetchedMessage {
    std::optional<qint64> uid;
    std::optional<qint64> sequence;
    QStringList flags;
    QList<ImapMailboxAddress> from;
    QList<ImapMailboxAddress> to;
    std::optional<QString> subject;  // decoded; none when absent
    std::optional<QDateTime> date;   // none when absent or unreadable
    QString text;                    // the plain-text part (else the first text part); "" when none
};

struct ImapFetchResult {
    QList<ImapFetchedMessage> messages;  // in mailbox order
    QString error;                       // empty on success; never holds the password
};

class ImapModule {
public:
    // Connects, logs in, opens the inbox read-only (EXAMINE) and fetches its
    // `count` most recent messages by sequence number without touching their
    // flags (BODY.PEEK), then logs out. Each message is fetched whole up to
    // `kImapFetchLimitBytes`; longer ones are cut there before decoding.
    // Blocking: call it off the UI thread. Thread-safe.
    virtual ImapFetchResult fetchNewest(const ImapConnection &connection, int count) = 0;

protected:
    ~ImapModule() = default;  // the module's own instance, never deleted
};

inline constexpr int kImapFetchLimitBytes = 256 * 1024;
inline constexpr int kImapModuleVersion = 1;
inline constexpr const char *kImapModuleName = "corvanell_imap";
// extern "C" void *corvanell_imap_module(int version): the module's
// ImapModule, or nullptr for another version.
inline constexpr const char *kImapModuleEntry = "corvanell_imap_module";

} // namespace corvanell
