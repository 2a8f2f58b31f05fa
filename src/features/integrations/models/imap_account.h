#pragma once

#include "core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvanell {

// One user-added IMAP mailbox. The password is not part of it: it lives in
// the secure store under `passwordRefId()`.
struct ImapAccount {
    QString id;
    QString displayName;
    QString email;
    QString imapHost;
    int imapPort = 993;
    QString username;
    bool useSsl = true;  // true: implicit TLS; false: STARTTLS on a plain connection
    std::optional<QString> smtpHost;  // kept for a future sending feature; not used for reading
    int smtpPort = 465;

    QString passwordRefId() const { return imapPasswordKey(id); }
    static QString imapPasswordKey(const QString &id) {
        return QStringLiteral("imap.") + id + QStringLiteral(".password");
    }

    // Keys in this order: id, display_name, email, imap_host, imap_port,
    // username, use_ssl, smtp_host (only when set), smtp_port.
    OrderedJson toJson() const;
    // None for a malformed record.
    static std::optional<ImapAccount> fromJson(const QJsonObject &object);

    // What `copyWith` replaces; unset fields keep their values.
    struct Changes {
        std::optional<QString> displayName;
        std::optional<QString> email;
        std::optional<QString> imapHost;
        std::optional<int> imapPort;
        std::optional<QString> username;
        std::optional<bool> useSsl;
        std::optional<std::optional<QString>> smtpHost;
        std::optional<int> smtpPort;
    };
    ImapAccount copyWith(const Changes &changes) const;

    bool operator==(const ImapAccount &) const = default;
};

} // namespace corvanell
