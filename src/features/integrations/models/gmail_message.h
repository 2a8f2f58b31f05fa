#pragma once

#include <QDateTime>
#include <QString>

namespace corvanell {

// The common mail item of the app: Google mail, and the mail of Outlook and
// of user-added IMAP mailboxes converted into it, as the briefings, the
// triage and the mail tools see it.
struct GmailMessage {
    QString id;
    QString threadId;  // the id itself when the source gives none
    QString from;  // "Name <address>" or the bare address
    QString to;    // the first recipient, same form
    QString subject;
    QString snippet;
    QDateTime receivedAt;  // local time
    bool unread = false;

    // "•" (unread) or " ", " [", the id's first 8 characters, "] ", sender,
    // " — ", subject.
    QString toListLine() const {
        return (unread ? QStringLiteral("\u2022") : QStringLiteral(" ")) + QStringLiteral(" [") + id.left(8) +
               QStringLiteral("] ") + from + QStringLiteral(" \u2014 ") + subject;
    }
    GmailMessage copyWith(bool isUnread) const {
        GmailMessage copy = *this;
        copy.unread = isUnread;
        return copy;
    }
    bool operator==(const GmailMessage &) const = default;
};

} // namespace corvanell
