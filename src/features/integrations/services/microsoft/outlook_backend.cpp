/*
 * Simulates an Outlook mailbox and calendar in memory, and formats messages and events as single
 * list lines. Messages sit in m_inbox, m_archive, m_deleted or a list in m_folderMessages, and a
 * move runs in a fixed order: findMessage gives a position, takeMessage removes the message there,
 * appendOnce adds it to the target. Categories are kept apart in m_categories under the message
 * id, so they survive a move without being touched. Drafts wait in m_drafts until sendDraft turns
 * them into entries of m_sent, which findMessage does not search.
 */
#include "features/integrations/services/microsoft/outlook_backend.h"

#include "features/integrations/services/microsoft/graph_access.h"

#include <QUuid>
#include <algorithm>

namespace corvanell {

namespace {

// Cuts the start of a random UUID. Up to 8 characters are all hex digits; the ninth would be a
// dash. Nothing checks the result against ids already in use.
QString newShortId(int length) { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(length); }

const QString kManager = QStringLiteral("Dana Whitfield <dana.whitfield@northwind-demo.com>");
const QString kItDesk = QStringLiteral("IT Service Desk <it-support@northwind-demo.com>");
const QString kNewsletter = QStringLiteral("Northwind Weekly <newsletter@northwind-demo.com>");
const QString kAllStaff = QStringLiteral("all-staff@northwind-demo.com");

struct WellKnownFolder {
    QString id;
    QString name;
};
// Read by both listFolders and moveToFolder. An entry added here is accepted as a move target at
// once, but without its own branch in moveToFolder its messages go into m_folderMessages under
// that id, as happens for "sentitems".
const QList<WellKnownFolder> kWellKnown{{QStringLiteral("inbox"), QStringLiteral("Inbox")},
                                        {QStringLiteral("archive"), QStringLiteral("Archive")},
                                        {QStringLiteral("deleteditems"), QStringLiteral("Deleted Items")},
                                        {QStringLiteral("sentitems"), QStringLiteral("Sent Items")}};

QString hhmm(const QDateTime &t) { return t.toString(QStringLiteral("HH:mm")); }

} // namespace

// The id is cut to 8 characters, so "omsg_manager" shows as "[omsg_man]". A read message gets a
// space in place of the bullet, which keeps the columns aligned.
QString OutlookMessage::toListLine() const {
    return (unread ? QStringLiteral("\u2022") : QStringLiteral(" ")) + QStringLiteral(" [") + id.left(8) +
           QStringLiteral("] ") + from + QStringLiteral(" \u2014 ") + subject;
}

// The id is shown in full here. The date is that of the start, so an event running past midnight
// shows its end as a bare time. A location that is absent or empty leaves out the " @ " part.
QString OutlookEvent::toListLine() const {
    QString line = u'[' + id + QStringLiteral("] ") + start.toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
                   hhmm(start) + QStringLiteral("\u2013") + hhmm(end) + QStringLiteral(" \u2014 ") + subject;
    if (location && !location->isEmpty()) line += QStringLiteral(" @ ") + *location;
    return line;
}

// An absent argument keeps the old value, while a present one replaces it even when empty. An
// empty location therefore clears the text, but there is no way back to an absent one. Id and
// attendees are carried over.
OutlookEvent OutlookEvent::copyWith(const std::optional<QString> &newSubject, const std::optional<QDateTime> &newStart,
                                    const std::optional<QDateTime> &newEnd, const std::optional<QString> &newLocation,
                                    const std::optional<QString> &newBody) const {
    OutlookEvent e = *this;
    if (newSubject) e.subject = *newSubject;
    if (newStart) e.start = *newStart;
    if (newEnd) e.end = *newEnd;
    if (newLocation) e.location = newLocation;
    if (newBody) e.body = newBody;
    return e;
}

// Removals run first, so a name in both lists ends up present, moved to the end: [A, B] with A
// removed and C, A added gives [B], then [B, C], then [B, C, A]. Names compare with case, unknown
// removals are ignored, and an added name that is already there is not repeated.
QStringList applyCategoryChange(QStringList current, const QStringList &add, const QStringList &remove) {
    for (const QString &name : remove) {
        const qsizetype at = current.indexOf(name);
        if (at >= 0) current.removeAt(at);
    }
    for (const QString &name : add)
        if (!current.contains(name)) current.append(name);
    return current;
}

MockOutlookBackend::MockOutlookBackend(Clock &clock) : m_clock(clock) {
    // Read once, so that all seeded times are relative to the same moment and keep their
    // distances: two hours, eight hours and one day old.
    const QDateTime now = clock.now();
    m_inbox = {
        {QStringLiteral("omsg_manager"), QStringLiteral("conv_perf"), kManager, kUserAddress,
         QStringLiteral("Performance review \u2014 please book a slot"),
         QStringLiteral("Hi, time for our quarterly check-in. Can you grab a 30-min slot on my calendar this week? I "
                        "have some feedback on the Q4 launch."),
         now.addSecs(-2 * 3600), true},
        {QStringLiteral("omsg_it"), QStringLiteral("conv_it"), kItDesk, kUserAddress,
         QStringLiteral("Password expiry in 7 days"),
         QStringLiteral("Your domain password expires in 7 days. Please update it via the self-service portal before "
                        "then."),
         now.addSecs(-8 * 3600), true},
        {QStringLiteral("omsg_newsletter"), QStringLiteral("conv_news"), kNewsletter, kAllStaff,
         QStringLiteral("Northwind Weekly: what's new this week"),
         QStringLiteral("Welcome to this week's company newsletter. New cafeteria hours, Q4 all-hands date, and the "
                        "holiday party RSVP link."),
         now.addDays(-1), false},
    };
    const QList<QPair<QString, QString>> folders{
        {QStringLiteral("fld_receipts_2026"), QStringLiteral("Receipts/2026")},
        {QStringLiteral("fld_receipts_2025_tax"), QStringLiteral("Receipts/2025-tax")},
        {QStringLiteral("fld_personal_family"), QStringLiteral("Personal/Family")},
        {QStringLiteral("fld_actioned_finances_house"), QStringLiteral("Actioned/Finances/House")}};
    // m_folderOrder keeps the seed order for listing and searching. The empty list per folder
    // matters too: moveToFolder recognises a folder id by its key in m_folderMessages, even before
    // a message has been put there.
    for (const auto &[id, path] : folders) {
        m_folderOrder << id;
        m_folderPaths.insert(id, path);
        m_folderMessages.insert(id, {});
    }
    const QDate today = now.date();
    // Builds the time from a calendar day and a wall-clock time instead of adding seconds, so the
    // standup is at 9:00 whatever hour the clock shows at construction.
    const auto dayAt = [&](int offset, int hour, int minute) {
        return QDateTime(today.addDays(offset), QTime(hour, minute));
    };
    m_events = {
        {QStringLiteral("oevt_standup"), QStringLiteral("Morning standup"), dayAt(0, 9, 0), dayAt(0, 9, 15),
         QStringLiteral("Teams \u2014 General"), std::nullopt,
         {QStringLiteral("sam.okafor@northwind-demo.com"), QStringLiteral("lena.berg@northwind-demo.com")}},
        {QStringLiteral("oevt_review"), QStringLiteral("Q4 review prep"), dayAt(0, 14, 0), dayAt(0, 15, 0),
         std::nullopt, std::nullopt, {}},
        {QStringLiteral("oevt_1on1"), QStringLiteral("1:1 with Dana"), dayAt(1, 10, 0), dayAt(1, 10, 30),
         QStringLiteral("Room 4B"), std::nullopt, {QStringLiteral("dana.whitfield@northwind-demo.com")}},
    };
}

// Lists the inbox alone. The unread filter runs before the cut, so a limit counts matching
// messages: with the seed, a limit of 1 and unreadOnly set gives omsg_manager, the newest.
QCoro::Task<OutlookBackendResult<QList<OutlookMessage>>> MockOutlookBackend::listMessages(int limit, bool unreadOnly) {
    // The inbox is read after this wait, so a message moved or read in the meantime shows its new
    // state in the result.
    co_await m_clock.sleep(std::chrono::milliseconds(150));
    QList<OutlookMessage> out;
    for (const auto &m : m_inbox)
        if (!unreadOnly || m.unread) out << m;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.receivedDateTime > b.receivedDateTime; });
    // A negative limit is raised to 0 because mid() treats a length of -1 as the rest of the list.
    co_return OutlookBackendResult<QList<OutlookMessage>>::ok(out.mid(0, std::max(0, limit)));
}

// Reading changes state: the inbox entry is replaced by copyWith(false) and the changed message is
// returned. The loop therefore takes a reference. Other folders are not searched here.
QCoro::Task<OutlookBackendResult<OutlookMessage>> MockOutlookBackend::readMessage(QString id) {
    for (auto &m : m_inbox) {
        if (m.id != id) continue;
        m = m.copyWith(false);
        co_return OutlookBackendResult<OutlookMessage>::ok(m);
    }
    co_return OutlookBackendResult<OutlookMessage>::err(QStringLiteral("No message \"%1\".").arg(id));
}

// The recipient is the one required field and is stored trimmed; subject and body are kept as
// given, even when empty. Nothing is sent until sendDraft gets the returned id.
QCoro::Task<OutlookBackendResult<OutlookDraft>> MockOutlookBackend::createDraft(QString to, QString subject,
                                                                                QString body,
                                                                                std::optional<QString> inReplyTo) {
    if (to.trimmed().isEmpty()) co_return OutlookBackendResult<OutlookDraft>::err(QStringLiteral("Missing \"to\"."));
    OutlookDraft draft{QStringLiteral("odraft_") + newShortId(8), to.trimmed(), subject, body, inReplyTo};
    m_drafts.insert(draft.id, draft);
    co_return OutlookBackendResult<OutlookDraft>::ok(draft);
}

// A draft can be sent once: it is removed on success, and a second call with the same id gives "No
// draft".
QCoro::Task<OutlookBackendResult<OutlookMessage>> MockOutlookBackend::sendDraft(QString draftId) {
    const auto it = m_drafts.constFind(draftId);
    if (it == m_drafts.constEnd())
        co_return OutlookBackendResult<OutlookMessage>::err(QStringLiteral("No draft \"%1\".").arg(draftId));
    // The copy has to be made before the erase, which invalidates the iterator and the draft
    // behind it.
    const OutlookDraft draft = *it;
    m_drafts.erase(it);
    // A reply puts its inReplyTo value where the seeded messages have their "conv_" id, so a draft
    // with "conv_it" joins that conversation. Any other draft gets a fresh "conv_" id.
    OutlookMessage sent{QStringLiteral("osent_") + newShortId(8),
                        draft.inReplyTo ? *draft.inReplyTo : QStringLiteral("conv_") + newShortId(6),
                        kUserAddress,
                        draft.to,
                        draft.subject,
                        draft.body,
                        m_clock.now(),
                        false};
    m_sent << sent;
    co_return OutlookBackendResult<OutlookMessage>::ok(sent);
}

// Well-known folders come first, then the seeded ones in their fixed order. The short name is the
// last part of the path, so "Actioned/Finances/House" is named "House".
QCoro::Task<OutlookBackendResult<QList<OutlookFolder>>> MockOutlookBackend::listFolders() {
    QList<OutlookFolder> out;
    for (const auto &w : kWellKnown) out << OutlookFolder{w.id, w.name, w.name, -1};
    for (const QString &id : m_folderOrder) {
        const QString path = m_folderPaths.value(id);
        out << OutlookFolder{id, path.section(u'/', -1), path, -1};
    }
    co_return OutlookBackendResult<QList<OutlookFolder>>::ok(out);
}

// Returns a pointer into the member lists and an index, so callers can change the message in
// place. The position holds until a list is changed or m_folderMessages gains a key, so it must be
// used at once and not kept. Inbox, archive and deleted messages are searched before the folders,
// and the first match wins.
std::optional<std::pair<QList<OutlookMessage> *, qsizetype>> MockOutlookBackend::findMessage(const QString &id) {
    QList<QList<OutlookMessage> *> lists{&m_inbox, &m_archive, &m_deleted};
    // Each seeded id already has a list, so operator[] inserts nothing here and the pointers
    // gathered so far stay valid.
    for (const QString &folder : m_folderOrder) lists << &m_folderMessages[folder];
    // Folders created by a move to an id outside the seed come last.
    for (auto it = m_folderMessages.begin(); it != m_folderMessages.end(); ++it)
        if (!m_folderOrder.contains(it.key())) lists << &it.value();
    for (auto *list : lists)
        for (qsizetype i = 0; i < list->size(); ++i)
            if (list->at(i).id == id) return std::make_pair(list, i);
    return std::nullopt;
}

// Keeps ids unique within a list: if the id is already there, the existing entry stays and the new
// one is dropped.
void MockOutlookBackend::appendOnce(QList<OutlookMessage> &list, const OutlookMessage &m) {
    if (std::none_of(list.begin(), list.end(), [&](const auto &x) { return x.id == m.id; })) list << m;
}

// Expects a position fresh from findMessage. Taking the message shifts the later ones down by one,
// so the position must not be used again.
OutlookMessage MockOutlookBackend::takeMessage(const std::pair<QList<OutlookMessage> *, qsizetype> &at) {
    return at.first->takeAt(at.second);
}

// The target is resolved in four steps: a key of m_folderMessages, a well-known id, a seeded path,
// then a well-known name. Ids compare with case, paths and names without. "receipts/2026" is
// caught by the path step and becomes fld_receipts_2026; "Deleted Items" gets through to the last
// step and becomes "deleteditems".
QCoro::Task<OutlookBackendResult<OutlookMessage>> MockOutlookBackend::moveToFolder(QString messageId, QString folder) {
    const auto at = findMessage(messageId);
    if (!at) co_return OutlookBackendResult<OutlookMessage>::err(QStringLiteral("No message \"%1\".").arg(messageId));
    std::optional<QString> destination;
    if (m_folderMessages.contains(folder)) {
        destination = folder;
    } else if (std::any_of(kWellKnown.begin(), kWellKnown.end(), [&](const auto &w) { return w.id == folder; })) {
        destination = folder;
    } else {
        for (const QString &id : m_folderOrder) {
            if (m_folderPaths.value(id).compare(folder, Qt::CaseInsensitive) == 0) {
                destination = id;
                break;
            }
        }
        if (!destination) {
            const QString lower = folder.toLower();
            for (const auto &w : kWellKnown)
                if (w.name.toLower() == lower) destination = w.id;
        }
    }
    // The message has not been taken out yet, so an unknown folder leaves the mailbox unchanged.
    if (!destination) {
        QStringList paths;
        for (const QString &id : m_folderOrder) paths << m_folderPaths.value(id);
        // Both texts go into one arg() call, so a "%2" inside the caller's folder name is not
        // mistaken for the second placeholder.
        co_return OutlookBackendResult<OutlookMessage>::err(
            QStringLiteral("No folder \"%1\". Available paths: %2. Call outlook_list_folders for the full list.")
                .arg(folder, paths.join(QStringLiteral(", "))));
    }
    // Taking comes before appending. In a move to the folder the message is already in, appendOnce
    // would otherwise see the id and add nothing, and the take would then lose the message. It
    // also uses the position before operator[] below can insert a new folder key.
    const OutlookMessage moved = takeMessage(*at);
    if (*destination == u"archive")
        appendOnce(m_archive, moved);
    else if (*destination == u"deleteditems")
        appendOnce(m_deleted, moved);
    else if (*destination == u"inbox")
        appendOnce(m_inbox, moved);
    else
        appendOnce(m_folderMessages[*destination], moved);
    co_return OutlookBackendResult<OutlookMessage>::ok(moved);
}

// Works from any folder findMessage covers. A message that is already archived is taken out and
// added again at the end of the same list.
QCoro::Task<OutlookBackendResult<OutlookMessage>> MockOutlookBackend::archiveMessage(QString id) {
    const auto at = findMessage(id);
    if (!at) co_return OutlookBackendResult<OutlookMessage>::err(QStringLiteral("No message \"%1\".").arg(id));
    const OutlookMessage moved = takeMessage(*at);
    appendOnce(m_archive, moved);
    co_return OutlookBackendResult<OutlookMessage>::ok(moved);
}

// The message stays findable in m_deleted, so moveToFolder can still bring it back; deleteForever
// is the step that cannot be undone.
QCoro::Task<OutlookBackendResult<OutlookMessage>> MockOutlookBackend::trashMessage(QString id) {
    const auto at = findMessage(id);
    if (!at) co_return OutlookBackendResult<OutlookMessage>::err(QStringLiteral("No message \"%1\".").arg(id));
    const OutlookMessage moved = takeMessage(*at);
    appendOnce(m_deleted, moved);
    co_return OutlookBackendResult<OutlookMessage>::ok(moved);
}

QCoro::Task<OutlookBackendResult<std::monostate>> MockOutlookBackend::deleteForever(QString id) {
    const auto at = findMessage(id);
    if (!at) co_return OutlookBackendResult<std::monostate>::err(QStringLiteral("No message \"%1\".").arg(id));
    takeMessage(*at);
    // Categories live outside the message, so they have to be dropped here as well, or an entry
    // would remain for an id that no longer exists.
    m_categories.remove(id);
    co_return OutlookBackendResult<std::monostate>::ok();
}

// Changes m_categories alone, which leaves the found position valid for the return below. The
// returned message is the stored one, unchanged by the call.
QCoro::Task<OutlookBackendResult<OutlookMessage>> MockOutlookBackend::modifyCategories(QString id, QStringList add,
                                                                                       QStringList remove) {
    const auto at = findMessage(id);
    if (!at) co_return OutlookBackendResult<OutlookMessage>::err(QStringLiteral("No message \"%1\".").arg(id));
    const QStringList next = applyCategoryChange(m_categories.value(id), add, remove);
    // No categories is stored as no entry, and value() gives an empty list for a missing id, so
    // both states read the same.
    if (next.isEmpty())
        m_categories.remove(id);
    else
        m_categories.insert(id, next);
    co_return OutlookBackendResult<OutlookMessage>::ok(at->first->at(at->second));
}

// Gives the events that overlap the window, not just those that start in it. Both comparisons are
// strict, so touching is not overlapping: the 9:00 to 9:15 standup is in a window from 9:10 to
// 9:20 but not in one from 9:15 to 10:00. The earliest start comes first, and the limit is applied
// after sorting.
QCoro::Task<OutlookBackendResult<QList<OutlookEvent>>> MockOutlookBackend::listEvents(QDateTime start, QDateTime end,
                                                                                       int limit) {
    if (end <= start) co_return OutlookBackendResult<QList<OutlookEvent>>::err(QStringLiteral("End must be after start."));
    QList<OutlookEvent> out;
    for (const auto &e : m_events)
        if (e.start < end && e.end > start) out << e;
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    co_return OutlookBackendResult<QList<OutlookEvent>>::ok(out.mid(0, std::max(0, limit)));
}

// The title is checked before the times, so a call with both wrong reports the title. An event of
// zero length is refused, since the end must be later than the start. Overlaps with other events
// are accepted.
QCoro::Task<OutlookBackendResult<OutlookEvent>> MockOutlookBackend::createEvent(QString title, QDateTime start,
                                                                                QDateTime end,
                                                                                std::optional<QString> location,
                                                                                std::optional<QString> description,
                                                                                QStringList attendees) {
    if (title.trimmed().isEmpty()) co_return OutlookBackendResult<OutlookEvent>::err(QStringLiteral("Title required."));
    if (end <= start) co_return OutlookBackendResult<OutlookEvent>::err(QStringLiteral("End must be after start."));
    OutlookEvent event{QStringLiteral("oevt_") + newShortId(8), title.trimmed(), start, end, location, description,
                       attendees};
    m_events << event;
    co_return OutlookBackendResult<OutlookEvent>::ok(event);
}

QCoro::Task<OutlookBackendResult<OutlookEvent>> MockOutlookBackend::updateEvent(QString id,
                                                                                std::optional<QString> title,
                                                                                std::optional<QDateTime> start,
                                                                                std::optional<QDateTime> end,
                                                                                std::optional<QString> location,
                                                                                std::optional<QString> description) {
    // The reference makes the change reach m_events. Absent arguments keep their old values
    // through OutlookEvent::copyWith, and the caller gets the event as stored.
    for (auto &e : m_events) {
        if (e.id != id) continue;
        e = e.copyWith(title, start, end, location, description);
        co_return OutlookBackendResult<OutlookEvent>::ok(e);
    }
    co_return OutlookBackendResult<OutlookEvent>::err(QStringLiteral("No event \"%1\".").arg(id));
}

// Hands the interface and its two implementations to the shared factory, together with the
// provider itself, which is reachable without a capture because it is a namespace-scope object.
const Provider<OutlookBackend> outlookBackendProvider{"outlookBackend", perUser, [](Ref &ref) {
    return makeMicrosoftBackend<OutlookBackend, RealOutlookBackend, MockOutlookBackend>(ref, outlookBackendProvider);
}};

} // namespace corvanell
