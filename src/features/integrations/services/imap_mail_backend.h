#pragma once

#include "features/integrations/models/gmail_message.h"
#include "features/integrations/models/imap_account.h"
#include "features/integrations/services/imap_client.h"

#include <QList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class ImapAccountRepository;

// Reads the unread mail of one IMAP mailbox as GmailMessage items, read only:
// every call opens its own connection (TLS, or STARTTLS which it insists on),
// fetches without marking anything seen, and closes it. The protocol work runs
// on the thread pool through the IMAP module. Tag "ImapBackend".
class ImapMailBackend {
public:
    struct Options {
        // A CA bundle to verify servers against instead of the system's.
        QString caFile;
        std::function<QDateTime()> now;  // default: the current local time
    };

    ImapMailBackend(ImapAccount account, std::shared_ptr<ImapAccountRepository> accounts, Options options = {});

    // The newest unread messages (at most `limit`, newest first) among the
    // 3 × `limit` most recent of the inbox. Without a stored password nothing
    // is connected; a failed fetch is logged; both give an empty list. A
    // failure of the secure store is thrown.
    QCoro::Task<QList<GmailMessage>> listMessages(int limit);

    static GmailMessage toGmailMessage(const ImapFetchedMessage &message, const ImapAccount &account,
                                       const QDateTime &now);
    // "Name <address>" when the trimmed name is not empty, else the address.
    static QString formatAddress(const ImapMailboxAddress &address);
    // The text trimmed when at most 280 characters; else its first 280,
    // trimmed, then "...".
    static QString snippetOf(const QString &text);
    // The unread ones converted, newest first, at most `limit`.
    static QList<GmailMessage> newestUnread(const QList<ImapFetchedMessage> &messages, const ImapAccount &account,
                                            const QDateTime &now, int limit);

    const ImapAccount &account() const { return m_account; }

private:
    static QCoro::Task<QList<GmailMessage>> listFor(ImapAccount account, std::shared_ptr<ImapAccountRepository> accounts,
                                                    Options options, int limit);
    static std::function<ImapFetchResult()> fetchWork(const ImapAccount &account, const QString &password,
                                                      const QString &caFile, int limit);

    ImapAccount m_account;
    std::shared_ptr<ImapAccountRepository> m_accounts;
    Options m_options;
};

} // namespace corvanell
