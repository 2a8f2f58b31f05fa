/*
 * Defines one asynchronous interface to a user's mail and calendar, and declares two
 * implementations of it: one works on lists held in memory, the other sends Microsoft Graph
 * requests. Callers obtain the interface through `outlookBackendProvider` and await its
 * coroutines, whose `MsResult` carries either a value or an error text. The plain structs are what
 * crosses this boundary, so Graph's JSON stays behind the conversion helpers declared near the
 * end. Ids link the calls: one from a listing or a draft is what the read, move, send and update
 * operations take.
 */
#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/graph_base.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Callers test `error` first and read `value` only when no error is set, as
// `RealOutlookBackend::moveToFolder` does with the folder list.
template <class T>
using OutlookBackendResult = MsResult<T>;

// One mail. `preview` is the body preview in listings and the whole body
// when the mail was read on its own.
struct OutlookMessage {
    // Moving a mail can give it a new id, so after a move continue with the id in the returned
    // message, not the one passed in.
    QString id;
    QString conversationId;
    QString from;
    QString to;
    QString subject;
    QString preview;
    // Over Graph, a missing or unreadable timestamp is replaced by the current time, so this is
    // not proof of when the mail arrived.
    QDateTime receivedDateTime;
    // False is also what a Graph message without an `isRead` flag gets: unknown counts as read.
    bool unread = false;

    // "• [<first 8 of id>] <from> — <subject>" ("  [" when read).
    QString toListLine() const;
    OutlookMessage copyWith(bool unreadNow) const {
        OutlookMessage m = *this;
        m.unread = unreadNow;
        return m;
    }
};

struct OutlookDraft {
    // The key for `sendDraft`; over Graph it is the one field of a new draft that comes from the
    // service's reply.
    QString id;
    QString to;
    QString subject;
    QString body;
    std::optional<QString> inReplyTo;
};

// A mail folder; `id` is a Graph id or one of "inbox", "archive",
// "deleteditems", "sentitems". `unreadItemCount` is -1 when not given.
struct OutlookFolder {
    QString id;
    QString displayName;
    // Display names from the top folder down, joined with "/", for example "Inbox/Clients".
    // `RealOutlookBackend::moveToFolder` compares its argument with this text, ignoring case.
    QString path;
    int unreadItemCount = -1;
};

struct OutlookEvent {
    QString id;
    QString subject;
    // In Graph listings, a start or end that can't be parsed takes the matching edge of the
    // requested range.
    QDateTime start;
    QDateTime end;
    std::optional<QString> location;
    std::optional<QString> body;
    // Bare addresses without display names; over Graph, an attendee lacking an address is left
    // out.
    QStringList attendees;

    // "[<id>] 2026-04-14 09:00–09:15 — <subject>[ @ <location>]".
    QString toListLine() const;
    // The parameters cover every field except `id` and `attendees`.
    OutlookEvent copyWith(const std::optional<QString> &subject, const std::optional<QDateTime> &start,
                          const std::optional<QDateTime> &end, const std::optional<QString> &location,
                          const std::optional<QString> &body) const;
};

// The user's Outlook mailbox and calendar.
class OutlookBackend {
public:
    // Virtual so that destroying an implementation through this interface also runs its own
    // destructor.
    virtual ~OutlookBackend() = default;

    // Parameters here and below are passed by value because a coroutine copies them into its
    // frame. A reference could dangle if the caller's temporary were gone by the time the task
    // resumes.
    virtual QCoro::Task<OutlookBackendResult<QList<OutlookMessage>>> listMessages(int limit, bool unreadOnly) = 0;
    virtual QCoro::Task<OutlookBackendResult<OutlookMessage>> readMessage(QString id) = 0;
    virtual QCoro::Task<OutlookBackendResult<OutlookDraft>> createDraft(QString to, QString subject, QString body,
                                                                        std::optional<QString> inReplyTo) = 0;
    // Takes the id that `createDraft` returned, not the draft itself, so edits made to an
    // `OutlookDraft` in memory have no effect on what is sent.
    virtual QCoro::Task<OutlookBackendResult<OutlookMessage>> sendDraft(QString draftId) = 0;
    virtual QCoro::Task<OutlookBackendResult<QList<OutlookFolder>>> listFolders() = 0;
    // `folder` may be a Graph folder id or a folder path. The Graph implementation tells them
    // apart by the "=" in an id and looks a path up with `listFolders`.
    virtual QCoro::Task<OutlookBackendResult<OutlookMessage>> moveToFolder(QString messageId, QString folder) = 0;
    virtual QCoro::Task<OutlookBackendResult<OutlookMessage>> archiveMessage(QString id) = 0;
    virtual QCoro::Task<OutlookBackendResult<OutlookMessage>> trashMessage(QString id) = 0;
    // `std::monostate` stands for success without a payload, since no mail is left to return.
    virtual QCoro::Task<OutlookBackendResult<std::monostate>> deleteForever(QString id) = 0;
    // Changes are relative to the categories the mail already has. Over Graph this means reading
    // the list first, because the update writes the complete list back.
    virtual QCoro::Task<OutlookBackendResult<OutlookMessage>> modifyCategories(QString id, QStringList add,
                                                                               QStringList remove) = 0;

    virtual QCoro::Task<OutlookBackendResult<QList<OutlookEvent>>> listEvents(QDateTime start, QDateTime end,
                                                                               int limit) = 0;
    virtual QCoro::Task<OutlookBackendResult<OutlookEvent>> createEvent(QString title, QDateTime start, QDateTime end,
                                                                        std::optional<QString> location,
                                                                        std::optional<QString> description,
                                                                        QStringList attendees) = 0;
    // Over Graph, an argument of `nullopt` is left out of the request and the event keeps that
    // field. Attendees can't be changed through this call.
    virtual QCoro::Task<OutlookBackendResult<OutlookEvent>> updateEvent(QString id, std::optional<QString> title,
                                                                        std::optional<QDateTime> start,
                                                                        std::optional<QDateTime> end,
                                                                        std::optional<QString> location,
                                                                        std::optional<QString> description) = 0;
};

// The category list after removing (first exact occurrence of each) and then
// adding (unless present).
QStringList applyCategoryChange(QStringList current, const QStringList &add, const QStringList &remove);

// The operations of `OutlookBackend` as each implementation declares them.
#define CORVANELL_OUTLOOK_OPERATIONS                                                                            \
    QCoro::Task<OutlookBackendResult<QList<OutlookMessage>>> listMessages(int limit, bool unreadOnly) override; \
    QCoro::Task<OutlookBackendResult<OutlookMessage>> readMessage(QString id) override;                         \
    QCoro::Task<OutlookBackendResult<OutlookDraft>> createDraft(QString to, QString subject, QString body,      \
                                                                std::optional<QString> inReplyTo) override;     \
    QCoro::Task<OutlookBackendResult<OutlookMessage>> sendDraft(QString draftId) override;                      \
    QCoro::Task<OutlookBackendResult<QList<OutlookFolder>>> listFolders() override;                             \
    QCoro::Task<OutlookBackendResult<OutlookMessage>> moveToFolder(QString messageId, QString folder) override; \
    QCoro::Task<OutlookBackendResult<OutlookMessage>> archiveMessage(QString id) override;                      \
    QCoro::Task<OutlookBackendResult<OutlookMessage>> trashMessage(QString id) override;                        \
    QCoro::Task<OutlookBackendResult<std::monostate>> deleteForever(QString id) override;                       \
    QCoro::Task<OutlookBackendResult<OutlookMessage>> modifyCategories(QString id, QStringList add,             \
                                                                       QStringList remove) override;            \
    QCoro::Task<OutlookBackendResult<QList<OutlookEvent>>> listEvents(QDateTime start, QDateTime end,           \
                                                                       int limit) override;                     \
    QCoro::Task<OutlookBackendResult<OutlookEvent>> createEvent(QString title, QDateTime start, QDateTime end,  \
                                                                std::optional<QString> location,                \
                                                                std::optional<QString> description,             \
                                                                QStringList attendees) override;                \
    QCoro::Task<OutlookBackendResult<OutlookEvent>> updateEvent(QString id, std::optional<QString> title,       \
                                                                std::optional<QDateTime> start,                 \
                                                                std::optional<QDateTime> end,                   \
                                                                std::optional<QString> location,                \
                                                                std::optional<QString> description) override;

// A seeded demo mailbox and calendar, fresh with every provider build.
class MockOutlookBackend final : public OutlookBackend {
public:
    explicit MockOutlookBackend(Clock &clock);

    // `inline` lets the constant be defined in the header without a duplicate definition in each
    // source file that includes it.
    static inline const QString kUserAddress = QStringLiteral("you@northwind-demo.com");

    // A new pure virtual in `OutlookBackend` must be added to this macro too; otherwise both
    // implementations stay abstract and can't be created.
    CORVANELL_OUTLOOK_OPERATIONS

    // Inspection for tests.
    const QList<OutlookMessage> &inbox() const { return m_inbox; }
    const QList<OutlookMessage> &archive() const { return m_archive; }
    const QList<OutlookMessage> &deletedItems() const { return m_deleted; }
    // Returned by value because `QHash::value` yields an empty list for an unknown id, and there
    // is no stored list to refer to.
    QList<OutlookMessage> folderMessages(const QString &folderId) const { return m_folderMessages.value(folderId); }
    QStringList categoriesOf(const QString &id) const { return m_categories.value(id); }
    // Tells a mail with an emptied category list from one that never had an entry; `categoriesOf`
    // returns an empty list for both.
    bool hasCategoryEntry(const QString &id) const { return m_categories.contains(id); }
    const QList<OutlookEvent> &events() const { return m_events; }

private:
    // The list holding the mail and its position, searched in the inbox, the
    // archive, deleted items, then the user folders in order.
    std::optional<std::pair<QList<OutlookMessage> *, qsizetype>> findMessage(const QString &id);
    static void appendOnce(QList<OutlookMessage> &list, const OutlookMessage &m);
    // Expects the pair from `findMessage` while it is fresh: inserting into or removing from that
    // list shifts positions.
    OutlookMessage takeMessage(const std::pair<QList<OutlookMessage> *, qsizetype> &at);

    // Held by reference, so the clock must outlive this backend.
    Clock &m_clock;
    QList<OutlookMessage> m_inbox;
    QList<OutlookMessage> m_sent;
    QList<OutlookMessage> m_archive;
    QList<OutlookMessage> m_deleted;
    QHash<QString, OutlookDraft> m_drafts;
    QHash<QString, QStringList> m_categories;
    // Needed beside the hashes below because `QHash` keeps no order of its own.
    QStringList m_folderOrder;  // user folder ids, in order
    // Keyed by folder id, which is also the argument of `folderMessages`.
    QHash<QString, QList<OutlookMessage>> m_folderMessages;
    QHash<QString, QString> m_folderPaths;
    QList<OutlookEvent> m_events;
};

// Outlook over Microsoft Graph.
class RealOutlookBackend final : public OutlookBackend, private MsGraphBase {
public:
    // The Graph base is inherited privately: its token and request helpers serve the coroutines
    // but are not offered to users of this class.
    RealOutlookBackend(GraphTokenSource tokens, GraphSettings settings);

    CORVANELL_OUTLOOK_OPERATIONS

private:
    // Shared by archiving, trashing and moving. Both parameters are strings, with the destination
    // first, so swapped arguments would still compile.
    QCoro::Task<OutlookBackendResult<OutlookMessage>> moveMessage(QString destination, QString id);
};

#undef CORVANELL_OUTLOOK_OPERATIONS

// A Graph message object as a mail.
OutlookMessage outlookMessageFromGraph(const QJsonObject &object);
// "Name <address>" or the bare address; empty for anything but an entry with an "emailAddress" object.
QString outlookEmailOf(const QJsonValue &entry);

extern const Provider<OutlookBackend> outlookBackendProvider;

} // namespace corvanell
