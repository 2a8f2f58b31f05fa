#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "core/storage/stored_keys.h"
#include "features/integrations/models/imap_account.h"

#include <QList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The user's IMAP mailboxes on this device (never mirrored): the list under
// "imap.accounts.v1" (no passwords) and each password in the secure store
// under "imap.<id>.password". Failures of either store reach the caller.
class ImapAccountRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("imap.accounts.v1"));
    using IdGenerator = std::function<QString()>;

    // `newId` empty: random version-4 UUIDs.
    ImapAccountRepository(std::shared_ptr<LocalStorageService> storage, std::shared_ptr<SecureStorageService> secure,
                          IdGenerator newId = {});

    // The stored list, read from memory. A damaged list loads as empty and a
    // malformed record is left out.
    QList<ImapAccount> loadAll() const;

    struct NewAccount {
        QString displayName;
        QString email;
        QString imapHost;
        int imapPort = 993;
        QString username;
        QString password;
        bool useSsl = true;
        std::optional<QString> smtpHost;
        int smtpPort = 465;
    };
    // Stores the password, then appends the account.
    QCoro::Task<ImapAccount> add(NewAccount fields);
    // Replaces the stored account with that id (appends one that is not
    // stored); a non-empty `newPassword` replaces the stored password.
    QCoro::Task<> update(ImapAccount account, std::optional<QString> newPassword = std::nullopt);
    // Drops the account and its password; an id that is not stored changes nothing.
    QCoro::Task<> remove(QString id);
    QCoro::Task<std::optional<QString>> getPassword(QString id);

    static QString encode(const QList<ImapAccount> &accounts);

private:
    static QList<ImapAccount> loadFrom(const LocalStorageService &storage);
    static QCoro::Task<> saveTo(std::shared_ptr<LocalStorageService> storage, QList<ImapAccount> accounts);

    std::shared_ptr<LocalStorageService> m_storage;
    std::shared_ptr<SecureStorageService> m_secure;
    IdGenerator m_newId;
};

extern const Provider<ImapAccountRepository> imapAccountRepositoryProvider;

// The account list as last loaded; screens that change accounts invalidate it.
struct ImapAccountList {
    QList<ImapAccount> accounts;
};
extern const Provider<ImapAccountList> imapAccountsProvider;

} // namespace corvanell
